// The single file system: the facade over one open storage file. It checks
// the storage password, opens or creates the storage through the page file
// manager and builds the free-space, directory and page-map managers on it;
// stored files are reached through numbered handles. The managers stay
// inside: callers get entries, folder listings and storage information as
// the facade's own operations.
//
// Stored file data lies in the data areas of its pages (PageSize - 32 bytes
// each): byte P is in the (P div DataSize)-th page of the file's page map, at
// offset P mod DataSize. A stored file with its own password is enciphered
// with its own page key; otherwise the storage's key applies, if any.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Error.h"
#include "storage/engine/arrays/TSortedPtrArray.h"
#include "storage/files/Env.h"
#include "storage/engine/directory/TDIRItem.h"
#include "storage/engine/pages/DataPiece.h"
#include "storage/engine/pages/StorageHeader.h"
#include "storage/filesystem/PageRunReader.h"
#include "storage/format/OpenMode.h"
#include "storage/format/ResultCodes.h"

namespace pictavo {

class TPageFileManager;
class TDIRManager;
class TFreeSpaceManager;
class TUserFilePageMapManager;
class TSFSHugeFile;
struct TSearchRec;
enum class TKeyTrust;

// A replacement that failed with the old version still under the target's
// name (or, when there was none, no entry of that name); the source is left
// as it was or deleted, with the directory in memory as the disk holds it.
class TReplaceFailure : public Exception {
public:
  using Exception::Exception;
};

// One open stored file.
struct TUserFileHandle {
  int32_t EntryIndex = -1;
  int64_t Position = 0;
  int32_t Mode = 0;
  std::string Key;  // page key of a stored file with its own password
  ~TUserFileHandle();
};

// What the directory records about one entry (a file or a folder).
struct EntryDetails {
  int32_t EntryNo = -1;
  int32_t ParentNo = -1;   // the folder's entry number; kDirRoot for the root
  std::string Name;
  int64_t StoredSize = 0;  // bytes the stored file takes, its compressed form if it has one
  uint32_t Attributes = 0;
  bool HasPassword = false;  // the file has its own password
  bool Deleted = false;      // a free slot
  uint64_t CreationTime = 0, LastWriteTime = 0, LastAccessTime = 0;  // FILETIME, UTC
  bool IsFolder() const { return (Attributes & kAttrFolder) != 0; }
};

// How a storage lies on disk: its part files (one unless it is split) and
// where its pages begin in the first of them.
struct StorageLayout {
  std::string FileName;                // the storage's (first) file
  std::vector<std::string> PartFiles;  // the parts opened, in order
  int64_t MaxPartSize = 0;             // greatest size of a part
  int64_t LogicalSize = 0;             // the bytes of the pages, all parts together
  int64_t StartOffset = 0;             // > 0: embedded behind other data in its first file
  static StorageLayout Of(TSFSHugeFile& container);
};

// A storage as a whole: its entries counted, its header as stored, its free
// space and where it lies.
struct StorageSummary {
  int64_t Files = 0, Folders = 0, FilesWithPassword = 0, DeletedEntries = 0;
  bool Encrypted = false;
  StorageHeader Header;
  int32_t ExtentCount = 0;
  int64_t FreePages = 0;
  int32_t FreeExtents = 0, MixedExtents = 0;
  StorageLayout Layout;
};

class TSingleFileSystem {
public:
  using TNoFreeSpaceEvent = std::function<void(TSingleFileSystem& sender)>;
  using TPasswordEvent =
      std::function<void(TSingleFileSystem& sender, const std::string& fileName, std::string& password, bool& cancel)>;

  // mode: kModeCreate makes a new storage; otherwise bits 0-1 the access (0
  // read only) and bit 0x10 exclusive use (OpenMode.h). question, answer and
  // defaultCompression apply when creating. env, which must outlive the file
  // system, is the one every layer below uses: each caller names it (the
  // system's Env::Default(), a test's failing one), so that no storage is
  // opened past an injected fault by accident.
  TSingleFileSystem(const std::string& fileName, uint16_t mode, const std::string& password,
                    const std::string& question, const std::string& answer, uint8_t defaultCompression, Env& env);
  // Opens an existing storage once, for a caller that learns whether it
  // needs a password, and which one, from the storage itself: the page file
  // is opened in mode (not kModeCreate) and its header read, then
  // password(header) gives the storage password ("" for none), which is
  // checked against that same open file before any page is read as trusted
  // or written. What password raises passes on, with nothing left open; a
  // wrong password raises as the other constructor does.
  using TStoragePasswordSource = std::function<std::string(const StorageHeader& header)>;
  TSingleFileSystem(const std::string& fileName, uint16_t mode, const TStoragePasswordSource& password, Env& env);
  virtual ~TSingleFileSystem();
  TSingleFileSystem(const TSingleFileSystem&) = delete;
  TSingleFileSystem& operator=(const TSingleFileSystem&) = delete;

  // Handle number (0 or more) or a negative code (ResultCodes.h). Mode
  // kModeCreate creates the stored file.
  int32_t FileOpen(const std::string& fileName, uint16_t mode, const std::string& password = {},
                   const std::string& question = {}, const std::string& answer = {});
  void FileClose(int32_t handle);
  // runner: tasks on which enciphered pages' checks and cipher may run beside
  // the transfers (PageRunReader.h); without one, or for a file whose pages
  // are not enciphered, the read runs on this thread.
  int32_t FileRead(int32_t handle, void* buffer, int32_t count, const TTaskRunner* runner = nullptr);
  // FileRead that hands the bytes it reads to write, in order, as pieces of
  // memory valid only during the call, and returns how many it handed on
  // (with LastError as FileRead sets it). Bytes of pages without a cipher
  // are not copied: their pieces lie in the transfer buffer of their run of
  // pages, one call of write per run. Deciphered bytes go to buffer (room
  // for count bytes) first. A write that raises ends the read; the
  // position then counts the bytes of the call that raised.
  using TPieceWriter = std::function<void(const DataPiece* pieces, size_t count)>;
  int32_t FileReadTo(int32_t handle, void* buffer, int32_t count, const TPieceWriter& write,
                     const TTaskRunner* runner = nullptr);
  int32_t FileWrite(int32_t handle, const void* buffer, int32_t count);
  // origin 0 beginning, 1 current, 2 end (the stored file's size).
  int64_t FileSeek(int32_t handle, uint16_t origin, int64_t offset);
  int64_t FileSetSize(int32_t handle, int64_t newSize);
  int32_t FileCreate(const std::string& fileName, const std::string& password = {},
                     const std::string& question = {}, const std::string& answer = {});
  bool DeleteFile(const std::string& fileName);
  // Puts the complete stored file source in the place of target (a file of
  // the same folder, or a name not taken there). An existing target keeps its
  // entry, and so its place in listings: it takes source's record (data,
  // size, times, own password) under its own name, and source's entry and the
  // old version's pages are freed. So a new version is written under a name
  // of its own and the old one stays readable until the new one is whole;
  // at any interruption the name holds one of the two (the order of the
  // writes is described at the definition). False, with nothing changed,
  // when either is open, target is a folder, or source is not a file of
  // target's folder. A failed write before the new version is in place
  // raises TReplaceFailure with the old version kept; failures after it do
  // not raise: leftover (when given) then says what is left for check
  // --repair, and is empty after a clean replacement.
  bool ReplaceFile(const std::string& source, const std::string& target, std::string* leftover = nullptr);
  bool FileExists(const std::string& fileName);
  int32_t FindFirst(const std::string& path, int32_t attributes, TSearchRec& searchRec);
  int32_t FindNext(TSearchRec& searchRec);
  void FindClose(TSearchRec& searchRec);
  // Puts everything written so far on the medium (every part file). Raises
  // the common error with the system's reason when it cannot: a writer that
  // reports success calls it first, since destruction flushes in silence.
  void Flush();

  // Makes a new storage through env and closes it. partSize > 0 splits it
  // into parts of at most that many bytes; -1 takes the volume's greatest
  // file size. A storage made with a password gets its key check either way.
  static void CreateStorage(const std::string& fileName, const std::string& password, const std::string& question,
                            const std::string& answer, uint8_t defaultCompression, int64_t partSize, Env& env);

  // Makes fileName a new, empty storage with this one's protection as it
  // stands (password record with its question, and key check: the same
  // password opens it and yields the same page key) and its default
  // compression. partSize as for CreateStorage.
  void CreateStorageLike(const std::string& fileName, int64_t partSize) const;
  // Copies entry entryNo of source, a file or a folder without what it
  // holds, to path in this storage: its directory entry as it stands (times,
  // attributes, its own password record) and a file's data pages as they lie
  // on disk, deciphered by no one. So the two storages must share their page
  // key (CreateStorageLike); otherwise this raises. Returns the new entry's
  // number, or a negative code with LastError set and no entry made.
  // onPiece, when given, hears the bytes copied so far after each run of
  // pages; what it raises stops the copy, removes the entry and passes on.
  int32_t CopyEntry(TSingleFileSystem& source, int32_t entryNo, const std::string& path,
                    const std::function<void(int64_t copied)>& onPiece = {});

  // CopyEntry between storages with different page keys (a password added,
  // changed or removed): the data pages of a file without its own password
  // are deciphered with source's key and enciphered with this storage's; a
  // file with its own password keeps its pages as they lie, since its key is
  // its own and goes with its entry. The entry keeps its name and goes into
  // folder parentNo (kDirRoot or an entry number here), which need not
  // exist yet: a storage copied into an empty one entry by entry, in entry
  // order, knows every folder's number in advance (its rank among the
  // entries copied), and so keeps the order of every listing. Returns the
  // new entry's number, or a negative code with LastError set (the entry may
  // then be left half copied: the caller discards the copy).
  int32_t CopyEntryReenciphered(TSingleFileSystem& source, int32_t entryNo, int32_t parentNo);
  // Makes fileName a new, empty storage through this one's Env, with its
  // default compression, protected by password (with question and answer)
  // or, when password is empty, by none. partSize as for CreateStorage.
  void CreateStorageProtected(const std::string& fileName, int64_t partSize, const std::string& password,
                              const std::string& question, const std::string& answer) const;

  // Gives a live entry (a file, or a folder with everything it holds) the
  // name newName in the folder newParent (kDirRoot or a folder's entry
  // number) by rewriting its directory record alone: its entry number, its
  // pages and its times stay. Both indexes follow. False with nothing
  // written when the entry is not live, the storage is read only, newParent
  // is no live folder or is the entry itself or lies inside it, newName is
  // empty, "." or "..", longer than a name may be or holds a separator, or
  // another entry of newParent has that name (case ignored by the code
  // page). A failed write raises with the directory in memory as the disk
  // holds it, the entry under its old name or its new one.
  bool MoveEntry(int32_t entryNo, int32_t newParent, const std::string& newName);

  // A new folder (it owns no pages and cannot be opened as a file): its entry
  // number, or a negative code with LastError set.
  int32_t CreateFolder(const std::string& path);
  // Sets a stored file's last write time; false when there is no such entry.
  bool FileSetWriteTime(const std::string& fileName, uint64_t fileTime);
  // Gives fileName's entry the times and attributes of from's, as a new
  // version of a file written under another name keeps the old one's; false
  // when either names no entry.
  bool FileTakeTimes(const std::string& fileName, const std::string& from);

  // The entry number of a path, kDirRoot for the root, or a negative code.
  int32_t FindEntry(const std::string& path) const;
  // Directory slots, live and deleted: entry numbers run from 0 below this.
  int32_t EntryCount() const;
  // Raises for a number outside [0, EntryCount()).
  EntryDetails EntryInfo(int32_t entryNo) const;
  // False when the path names no entry (the root is none).
  bool FileInfo(const std::string& path, EntryDetails& info) const;
  // The entries of a folder (a path; empty or one separator is the root) in
  // the order a directory search yields them; none when it is no folder.
  std::vector<EntryDetails> FolderEntries(const std::string& folder);
  // The same by the folder's entry number (kDirRoot for the root).
  std::vector<EntryDetails> FolderEntries(int32_t folderNo);

  // The entries a pattern names: a folder path, then a last name in which *
  // stands for any run of characters and ? for any one, compared without
  // regard to case ("*.*" matches every name); in directory search order.
  std::vector<EntryDetails> Matching(const std::string& pattern);

  // The code page of stored names: the one of the Env the storage was opened
  // with (paths split and names compare by it).
  const CodePage& NameCodePage() const;
  // The Env the storage was opened with.
  Env& Environment() const;
  // The entry's path from the root ("\a\b"; "\" for kDirRoot), built from
  // the stored names and parent numbers. Raises when the parents do not lead
  // to the root (a number out of range, or more steps than entries: a cycle
  // in a damaged directory).
  std::string EntryPath(int32_t entryNo) const;
  // Makes the folders of path ("\a\b") that do not exist yet, from the top
  // down. The entry number of the last one (kDirRoot for the root), or a
  // negative code with reached set to the prefix where it stopped:
  // DirResult::NotInFolder when that prefix is a file, else the code of the folder
  // that could not be made (LastError set). A component that is a file is
  // found before anything is made, as below an existing one all are new.
  int32_t CreateFolders(const std::string& path, std::string& reached);
  // Deletes an entry and, for a folder, everything in it, its contents
  // first. before, when given, is called with each path before its entry is
  // deleted and stops the deletion between two entries by returning false.
  // False when stopped (failed empty) or when an entry could not be deleted
  // (failed is its path: it is open); what was deleted before stays deleted.
  using TTreeStep = std::function<bool(const std::string& path)>;
  bool DeleteTree(const std::string& path, const TTreeStep& before, std::string& failed);
  // Whether password opens the stored file at path: true too for a file
  // without its own password; false when there is no such file. Nobody is
  // asked (OnPassword is not called).
  bool CheckItemPassword(const std::string& path, const std::string& password) const;
  // Whether a password of the entry at path can be checked for certain: it
  // has none, or a key check beside its record (entries made before key
  // checks have only the record's 16-bit checksum).
  bool ItemKeyCertain(const std::string& path) const;

  // The reminder question kept with a password: the storage's (kDirRoot) or
  // a stored file's own; "" when none was kept.
  std::string PasswordQuestion(int32_t entryNo) const;

  StorageLayout Layout() const;
  StorageSummary StorageInfo() const;

  uint8_t DefaultCompression() const;
  void SetDefaultCompression(uint8_t type);
  bool Encrypted() const;
  // The default of the password prompt; OnPassword replaces it.
  void AskPassword(const std::string& fileName, std::string& password, bool& cancel);

  bool ReadOnly = false;
  bool Exclusive = false;
  std::string Password;
  std::string FileName;
  uint16_t Mode = 0;
  TNoFreeSpaceEvent OnNoFreeSpace;
  TPasswordEvent OnPassword;
  int32_t LastError = 0;
  // Whether FileOpen records the access time in a writable storage's entry.
  // A front end that keeps a storage open for writing while the author only
  // looks at it clears this, so that looking writes nothing.
  bool RecordAccessTimes = true;

private:
  // The storage checker's repair and tests reach the managers through it
  // (FileSystemInternals.h); nothing else does.
  friend class FileSystemInternals;

  struct PageAccess;
  struct ReadPlan;
  bool PlanRead(int32_t handle, int32_t count, ReadPlan& plan);
  std::vector<EntryDetails> SearchResults(int32_t found, TSearchRec& rec);
  PageAccess AccessFor(const TUserFileHandle& handle, const TDIRItem& entry) const;
  PageAccess AccessFor(const std::string* ownKey, const TDIRItem& entry) const;
  TUserFileHandle* FindHandle(int32_t handle);
  bool CopyPages(TSingleFileSystem& source, const TDIRItem& from, int32_t entryNo, TDIRItem& entry, bool reencipher,
                 const std::function<void(int64_t)>& onPiece = {});
  void NoFreeSpace(int32_t code);

  // The rest of opening once the page file is open and the password settled.
  void Build(const std::string& password, TKeyTrust trust, uint8_t defaultCompression);

  std::unique_ptr<TPageFileManager> FPageFile;
  std::unique_ptr<TFreeSpaceManager> FFreeSpace;
  std::unique_ptr<TDIRManager> FDirectory;
  std::unique_ptr<TUserFilePageMapManager> FPageMaps;
  std::unique_ptr<TSortedPtrArray<TUserFileHandle>> FHandles;  // owns its values
  std::vector<PageRunImage> FRunImages;  // FileRead's transfer buffers, kept for the next read
};

// True when the storage is not enciphered, or the password opens its record
// and the page key it yields is not known to be wrong (StorageKey.h).
bool CheckPassword(const std::string& fileName, const std::string& password, Env& env);
// The reminder question kept with the storage's password, read before it is
// opened (no password needed); "" when none was kept.
std::string StoragePasswordQuestion(const std::string& fileName, Env& env);
// The same question as read from a storage header already in hand.
std::string StoragePasswordQuestion(const StorageHeader& header, Env& env);

}  // namespace pictavo
