// What an authoring job could not do, as a kind with its subject, so that
// each front end words it its own way: the tool in its one-line style, the
// manager in its windows. The text an Failure carries is a plain default.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "common/Error.h"

namespace pictavo::authoring {

enum class Problem {
  NotAFolder,          // a component of a stored path is a file (Subject: that prefix)
  CannotCreateFolder,  // the storage refused a folder (Subject; Code)
  FolderInTheWay,      // the target of an add is a stored folder (Subject)
  CannotReplace,       // the new stored file could not take its name: it is open or a folder (Subject)
  WriteStopped,        // the storage took only Bytes of the file (Subject; Code)
  CannotReadHost,      // a host file could not be read (Subject: the host file; Reason)
  // A host file changed while it was read: it ended before the size it had
  // when its add began, grew past it, or was written to on the way (Subject:
  // the host file; Bytes: its size when the add began). What was read is not
  // stored: it would be a copy of no state the file ever had as a whole.
  HostChanged,
  PlainSignature,      // a file to store plain begins with the compressed-file signature (Subject: host file)
  UnsafeName,          // a stored name cannot be a local file name (Subject: the name)
  BrokenParents,       // the folders above an entry do not lead to the root
  TargetIsStorage,     // an extraction target is the storage's first file (Subject: the target)
  TargetIsPart,        // an extraction target is a later part of the storage (Subject: the target)
  CannotDelete,        // an entry could not be deleted: it is open (Subject)
  // Writing the new version of a stored file failed (Subject: the stored
  // name; Cause: what failed; OldKept: an older version keeps the name,
  // else nothing has it; Reason: the system's reason at the time).
  NotAdded,
  // The whole new version could not take the name: a directory page could
  // not be written, the old version is kept (Subject; Reason).
  ReplaceFailed,
  // The new version took the name, but its last write time could not be set
  // (Subject).
  TimeNotSet,
};

class Failure : public Exception {
public:
  Failure(Problem what, std::string subject, int32_t code = 0, int64_t bytes = 0, ErrorKind kind = ErrorKind::Other)
      : Exception(DefaultText(what, subject), kind), What(what), Subject(std::move(subject)), Code(code),
        Bytes(bytes) {}

  Problem What;
  std::string Subject;
  int32_t Code;   // the engine's result code, where one applies
  int64_t Bytes;  // bytes written before a stop
  std::string Reason;  // the system's reason, when it gave one at the time
  std::exception_ptr Cause;  // NotAdded: the error that stopped the write
  bool OldKept = false;      // NotAdded: an older version keeps the name
  std::string HostFile;      // NotAdded: the host file being added

private:
  static std::string DefaultText(Problem what, const std::string& subject);
};

// Whether the failure is one input's alone (it cannot be read, changed while
// it was read, cannot take its stored name), so that a job of several goes
// on with the next: the storage itself took no harm. A failure of the
// storage (no space, a page that cannot be written) ends the job.
bool OnlyThisInput(const Failure& failure);

// What kept a storage from opening, in the few kinds the front ends tell
// apart: from the error's kind alone.
enum class OpenProblem { WrongPassword, NotStorage, CutShort, Damaged, Other };
OpenProblem OpenProblemOf(const std::exception& error);

}  // namespace pictavo::authoring
