// Changing what protects a storage or a stored file: a password added,
// changed or removed, and the reminder question with it.
//
// The storage's password keys every page of the storage through its page
// key, so a new password means every page deciphered and enciphered again.
// That is done in a copy (as compact makes one): a new storage with the new
// password record is built in a work folder beside the storage, every entry
// copied into it with its file pages re-enciphered, and the copy takes the
// storage's place in one switch (StorageSwitch) only once it is complete
// and flushed. A stop at any point before the switch leaves the old storage
// as it was, under the old password; the switch itself is finished (or
// undone) by the next open. Rewriting the pages in place instead would
// leave, at a stop, a storage whose pages are partly under one key and
// partly under the other, readable with neither password without a journal
// of its own that writes every page twice; the copy writes each page once
// and costs its room on the disk. The copy takes the entries in entry order,
// so every entry keeps its order in every listing; it leaves out the free
// pages, as compact does. Measured on the development machine, a storage of
// 300 MB (30 files of noise under a password): 1.8 s for the change, 1.3 s
// for a compact, which copies the same pages without the cipher; rewriting
// in place with a journal would write every page twice.
//
// A stored file's own password keys only that file's pages: its new version
// is written under a free temporary name in its folder with the new
// password and takes the old one's entry only when whole (ReplaceFile), so
// the name holds the old or the new version at any stop; its times,
// attributes and entry number stay.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "authoring/Progress.h"
#include "common/Error.h"
#include "storage/filesystem/SingleFileSystem.h"

namespace pictavo::authoring {

// The protection to give: an empty Password removes it. Question and Answer
// (both, or neither) are the reminder kept in the password record.
struct Protection {
  std::string Password;
  std::string Question;
  std::string Answer;
};

enum class ReprotectProblem {
  Embedded,       // the storage lies behind other data in its file (Subject: the storage)
  CopyFailed,     // an entry could not be copied (Subject: its stored path; Code; Reason)
  FlushFailed,    // the copy could not be put on the disk (Subject: the storage; Reason)
  NoSuchFile,     // no stored file has that path (Subject)
  NotAFile,       // the path names a folder (Subject)
  WrongPassword,  // the old password does not open the stored file (Subject)
  KeyUncertain,   // the file's own password cannot be checked for certain (Subject)
  WriteStopped,   // the new version could not be written (Subject; Code; Reason)
  CannotReplace,  // the new version could not take the file's place (Subject; OldKept)
};

class ReprotectFailure : public Exception {
public:
  ReprotectFailure(ReprotectProblem what, std::string subject, int32_t code = 0,
                   ErrorKind kind = ErrorKind::Other);
  ReprotectProblem What;
  std::string Subject;
  int32_t Code;        // the engine's result code, where one applies
  std::string Reason;  // the system's reason at the time, when it gave one
};

struct StorageReprotection {
  bool Cancelled = false;                 // stopped before the switch: the storage is as it was
  int64_t Entries = 0;                    // entries copied
  std::vector<std::string> OtherFolders;  // work folders beside it of other runs or storages, left alone
  std::vector<std::string> KeptParts;     // parts the storage no longer uses that could not be removed
};

// Gives the storage held by held (opened read only and for exclusive use,
// after FinishPendingSwitch, with its password) the protection next; held is
// released at the switch. progress: Total (entries), Current (each stored
// path), Advance (one per entry); a cancel is taken between two entries,
// until the switch starts. Raises a ReprotectFailure, or the switch's error
// ("STORE: reason"; see StorageSwitch::Switch for what then holds).
StorageReprotection ChangeStoragePassword(std::unique_ptr<TSingleFileSystem> held, const Protection& next,
                                          Progress& progress);

// Gives the stored file at path the protection next as its own password
// (none: its pages are then enciphered as the storage's are). oldPassword
// must open it; a file without its own password takes any. Raises a
// ReprotectFailure (CannotReplace with the old version kept), or the
// engine's error. False when cancelled (nothing changed).
bool ChangeFilePassword(TSingleFileSystem& fs, const std::string& path, const std::string& oldPassword,
                        const Protection& next, Progress& progress);

}  // namespace pictavo::authoring
