// Compacting a storage: rewriting it without its free pages, as both front
// ends offer it. Deleting files leaves their pages free but the file as long
// as the last page in use, so a storage only shrinks when what lies behind
// its holes moves down.
//
// The entries are copied, folders before what they hold, into a new storage
// made in a work folder beside the old one (StorageSwitch). It takes the old
// one's protection as it stands (password record, question and key check)
// and its default compression and part size; file data goes over page by
// page as it lies on disk, so that files with their own password are copied
// without anyone giving it. Only when the copy is complete, closed and
// flushed do its part files take the old ones' names, in one switch that a
// kill at any point leaves to be finished by the next open; a failure or a
// cancel before that leaves the old storage as it was.
//
// The work comes in three steps, so that a front end can say what it found
// before the copy starts (the leftover folders, the amount to copy) and
// decide after it whether to switch: construct, Copy, Switch.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "authoring/Progress.h"
#include "authoring/StorageSwitch.h"
#include "common/Error.h"
#include "storage/filesystem/SingleFileSystem.h"

namespace pictavo::authoring {

enum class CompactProblem {
  Embedded,     // the storage lies behind other data in its file (Subject: the storage)
  TooDeep,      // folders nested deeper than the limit given (Subject: the stored path)
  CopyFailed,   // an entry could not be copied (Subject: its new stored path; Code)
  FlushFailed,  // the copy could not be put on the disk (Subject: the storage; Reason)
};

class CompactFailure : public Exception {
public:
  CompactFailure(CompactProblem what, std::string subject, int32_t code = 0);
  CompactProblem What;
  std::string Subject;
  int32_t Code = 0;    // the engine's result code, where one applies
  std::string Reason;        // the system's reason, for FlushFailed, when it gave one
  std::exception_ptr Cause;  // the error the flush met, for FlushFailed
};

class StorageCompaction {
public:
  // held: the storage, opened read only and for exclusive use after
  // FinishPendingSwitch, with its password; it is released at the switch.
  // Removes the work folders earlier killed runs on this storage left, makes
  // the work folder and counts what is to be copied (a walk deeper than
  // maxDepth is a damaged directory: TooDeep). Raises a CompactFailure.
  StorageCompaction(std::unique_ptr<TSingleFileSystem> held, int maxDepth);
  ~StorageCompaction();
  StorageCompaction(const StorageCompaction&) = delete;
  StorageCompaction& operator=(const StorageCompaction&) = delete;

  // Work folders beside the storage of other runs or storages, left alone.
  const std::vector<std::string>& OtherFolders() const { return FOtherFolders; }
  int64_t Files() const { return FFiles; }
  int64_t StoredBytes() const { return FBytes; }

  // Builds the copy. progress: Current (each new stored path, before it is
  // copied), StartFile and FileBytes (a file's stored bytes), Advance (one
  // per entry, once copied); Cancelled is asked between entries and between
  // runs of pages of a large file. False when cancelled: the copy is thrown
  // away with this object and the storage is as it was. Raises a
  // CompactFailure (CopyFailed, FlushFailed) or the engine's error.
  bool Copy(Progress& progress);

  struct Outcome {
    int64_t BytesBefore = 0;                // the old parts' sizes on disk
    int64_t BytesAfter = 0;                 // the new ones'
    std::vector<std::string> KeptParts;     // parts no longer used that could not be removed
  };
  // After a complete Copy: the copy takes the storage's place (its parts
  // keep the storage's permissions). Raises the switch's error ("STORE:
  // reason"; see StorageSwitch::Switch for what then holds).
  Outcome Switch();

private:
  std::unique_ptr<TSingleFileSystem> FFrom;
  std::string FStore;
  StorageLayout FLayout;
  bool FSplit = false;
  int FMaxDepth;
  std::vector<std::string> FOtherFolders;
  std::unique_ptr<StorageSwitch> FWork;
  std::vector<std::string> FCopyParts;
  int64_t FFiles = 0, FBytes = 0;
};

}  // namespace pictavo::authoring
