// Replacing a storage by a new one built beside it (compact, create over an
// old storage) so that a kill or a failure at any point leaves the old
// storage or the new one, never a mixture.
//
// The new storage is built in a work folder beside the old one
// (".pictavo-KIND-XXXXXXXX", with a file "owner" naming the storage and the
// process). Its parts there already have their final names (each part header
// names the next part), so switching is one rename per part into the
// storage's folder. One rename is atomic; several are not, so before the
// first one a switch record is written beside the storage, flushed, and kept
// locked while the switch runs:
//
//   STORE.pictavo-switch, little-endian:
//   offset  size  field
//   0       8     signature "PVSWITCH"
//   8       4     version, 1
//   12      4     length L of the whole record, checksum included
//   16      ...   work folder: the folder's name in the storage's folder
//                 (a text: 2-byte length, then the bytes)
//           4     N, the renames; then N times:
//                   text  part name (the same in both folders)
//                   8     the new part's size
//                   text  the new part's identity (device and file number)
//                   text  identity of what stood under that name when the
//                         record was written ("" when nothing did)
//           4     M, old parts the new storage has no name for; M times:
//                   text  part name
//                   text  its identity
//   L-4     4     CRC-16/ARC of bytes 0 to L-5, in the low half
//
// The record is visible under its name only complete and locked (POSIX: it
// is written in the work folder and renamed beside the storage; Windows: it
// is created there without sharing). Whoever finds it locked finds a switch
// in progress; whoever finds it unlocked finds one a killed run left, and
// finishes it (FinishPendingSwitch) before anything else opens the storage:
// forward when every new part is still there, in the work folder or already
// under its name; back when every old file is still in place. The new parts
// are complete and flushed before the record is written, so forward is the
// rule; files the record knows by neither identity (copied elsewhere, say)
// leave the record and the storage alone.
//
// Every rename that replaces a storage's file flushes the new file first and
// the folder after it; a flush that fails fails the switch before anything
// is renamed. (The file calls are storage/files' own, SwitchFiles.h.)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/files/SwitchFiles.h"

namespace pictavo {
class TSFSAbstractFile;
class TSFSHugeFile;
}

namespace pictavo::authoring {

// The record's name for a storage.
std::string SwitchRecordName(const std::string& store);

enum class PendingSwitch { None, Finished, RolledBack };

// Finishes or rolls back the switch a killed run left for store. Raises
// "STORE: in use by another process" while another process switches it, and
// "STORE: ..." when the record cannot be carried out (then it stays).
PendingSwitch FinishPendingSwitch(const std::string& store);

// Removes the work folders beside store that earlier, killed runs on store
// left (their owner file names store; the caller holds the storage, so no
// live run on it uses them), and those that hold nothing else. Returns the
// names of the others, which belong to some other run or storage.
std::vector<std::string> ClearLeftoverFolders(const std::string& store);

// Exclusive use of a storage's files without reading it as a storage (no
// password needed): every part of its chain, or the one file when it is no
// storage. Raises "STORE: in use by another process" and the like.
class StorageFilesLock {
public:
  explicit StorageFilesLock(const std::string& store);
  ~StorageFilesLock();
  StorageFilesLock(const StorageFilesLock&) = delete;
  StorageFilesLock& operator=(const StorageFilesLock&) = delete;
  const std::vector<std::string>& Parts() const { return FParts; }
  void Release();

private:
  std::unique_ptr<TSFSHugeFile> FContainer;
  std::unique_ptr<TSFSAbstractFile> FFile;  // the file that is no storage
  std::vector<std::string> FParts;
};

// The part files of a closed storage, in chain order (the storage read
// without a password).
std::vector<std::string> PartFilesOf(const std::string& store);

class StorageSwitch {
public:
  // Makes the work folder beside store; kind names the command ("compact",
  // "create" or "passwd": the kinds whose leftover folders ClearLeftoverFolders
  // knows).
  // The new storage's parts are to take names that no file beside store has
  // but oldParts (the old storage's parts): an empty file in the work folder
  // stands for each other file named like a part (store + a number), so that
  // the new chain skips that number as it would beside the storage.
  StorageSwitch(const std::string& store, const std::string& kind, const std::vector<std::string>& oldParts);
  // Removes the work folder with what it holds, unless a record that needs
  // it was left for the next open.
  ~StorageSwitch();
  StorageSwitch(const StorageSwitch&) = delete;
  StorageSwitch& operator=(const StorageSwitch&) = delete;

  // Where the new storage is to be built: the store's own file name in the
  // work folder.
  std::string NewStorageName() const;
  const std::string& Folder() const { return FFolder; }

  // Switches from the old storage's parts (oldParts, in the storage's
  // folder; empty when nothing stands there) to the new storage's
  // (newParts, in the work folder, complete and closed). releaseOld closes
  // whatever holds the old storage: it runs before the renames where a file
  // that is open cannot be renamed over (Windows; the record keeps the tool's
  // other runs out then) and after them elsewhere, so that the storage is
  // never without its lock. Old parts that the new storage has no name for
  // are removed; the names of those that could not be are returned. Raises
  // "STORE: reason" on failure: before the
  // first rename the old storage is as it was and the work folder goes;
  // after it the record and the work folder stay and the next open finishes
  // the switch.
  std::vector<std::string> Switch(const std::vector<std::string>& oldParts, const std::vector<std::string>& newParts,
              const std::function<void()>& releaseOld);

private:
  std::string FStore;
  std::string FFolder;  // the work folder, full path
  bool FKeep = false;   // a record needs the folder
};

// The file calls of the switch and of its work folder: storage/files' seam
// for them (SwitchFiles.h).
namespace switchfiles = platform::switchfiles;

}  // namespace pictavo::authoring
