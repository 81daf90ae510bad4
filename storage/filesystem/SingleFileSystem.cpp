// Invariant of the operations that change entries: a stop at any of their
// writes (a kill, or a write that fails) leaves every name holding a whole
// version of its file, the one before the operation or the one after, and no
// page owned by two entries. So a delete marks its entry deleted before its
// pages go back, a shrink records the new size before pages past it go back,
// a folder is made and an entry renamed or moved in one directory write
// each, and a replacement moves the new version into the target's entry in
// the order described at ReplaceFile.
// What a stop may leave beyond that (pages no entry owns, extent bitmaps
// written without the page bitmap, a replacement's temporary entry) is what
// check --repair finishes (storage/check/StorageRepair.h).
#include "storage/filesystem/SingleFileSystem.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/Error.h"
#include "storage/engine/crypto/KeyCheck.h"
#include "storage/engine/crypto/PasswordRecord.h"
#include "storage/engine/crypto/SecureWipe.h"
#include "storage/engine/directory/TSearchRec.h"
#include "storage/engine/directory/DirPath.h"
#include "storage/engine/dirmanager/DIRManager.h"
#include "storage/engine/freespace/FreeSpaceManager.h"
#include "storage/engine/pagemaps/UserFilePageMapManager.h"
#include "storage/engine/pages/PageFileManager.h"
#include "storage/engine/platform/EnginePlatform.h"
#include "storage/files/SFSHugeFile.h"
#include "storage/filesystem/PageRunReader.h"
#include "storage/filesystem/PasswordPrompt.h"
#include "storage/filesystem/StorageKey.h"
#include "storage/format/StorageFormat.h"

namespace pictavo {

namespace {
// Consecutive pages read in one transfer by FileRead (256 KiB at 4 KiB pages).
constexpr size_t kReadRunPages = 64;

// The part of a directory entry that its page map reads and may change.
UserFileMapRecord MapRecOf(const TDIRItem& entry) { return {entry.FirstMapPageNo, entry.Size}; }
}  // namespace

TUserFileHandle::~TUserFileHandle() { SecureWipe(Key); }

// The key and encryption type of one stored file's data pages, and what
// every one of them must be to be read as the file's.
struct TSingleFileSystem::PageAccess {
  const std::string* Key;  // an empty key means the storage's own
  uint8_t EncryptionType;
  PageKind Kind;
};

namespace {
// Whether password opens the storage that pageFile has open.
TKeyTrust TrustOf(TPageFileManager& pageFile, const std::string& password) {
  if (pageFile.Header.EncryptionType() == 0) return TKeyTrust::Verified;
  std::string key;
  TKeyTrust trust = TKeyTrust::Wrong;
  if (CheckPasswordRecord(pageFile.Header.PasswordRecord(), password, key)) trust = StorageKeyTrust(pageFile, key);
  SecureWipe(key);
  return trust;
}

TKeyTrust PasswordTrust(const std::string& fileName, const std::string& password, Env& env) {
  TPageFileManager probe(fileName, 0, password, "", "", false, kPageSize, kExtentPageCount, -1, env);
  return TrustOf(probe, password);
}

[[noreturn]] void RaiseWrongPassword(const std::string& fileName) {
  throw Exception("TSingleFileSystem.Create", "invalid password specified, file name = " + QuotedName(fileName),
                  ErrorKind::WrongPassword);
}
}  // namespace

bool CheckPassword(const std::string& fileName, const std::string& password, Env& env) {
  return PasswordTrust(fileName, password, env) != TKeyTrust::Wrong;
}

std::string StoragePasswordQuestion(const std::string& fileName, Env& env) {
  TPageFileManager probe(fileName, 0, "", "", "", false, kPageSize, kExtentPageCount, -1, env);
  return StoragePasswordQuestion(probe.Header, env);
}

std::string StoragePasswordQuestion(const StorageHeader& header, Env& env) {
  if (header.EncryptionType() == 0) return {};
  return DecodePasswordQuestion(header.PasswordRecord(), env.QuestionKey());
}

std::string TSingleFileSystem::PasswordQuestion(int32_t entryNo) const {
  if (entryNo == kDirRoot) {
    if (FPageFile->Header.EncryptionType() == 0) return {};
    return DecodePasswordQuestion(FPageFile->Header.PasswordRecord(), FPageFile->Environment().QuestionKey());
  }
  const TDIRItem entry = FDirectory->ReadItem(entryNo);
  if (!entry.HasPassword) return {};
  return DecodePasswordQuestion(entry.PasswordRecord.data(), FPageFile->Environment().QuestionKey());
}

TSingleFileSystem::TSingleFileSystem(const std::string& fileName, uint16_t mode, const std::string& password,
                                     const std::string& question, const std::string& answer,
                                     uint8_t defaultCompression, Env& env) {
  // The password is settled before any page is read as trusted or written.
  const TKeyTrust trust = mode == kModeCreate ? TKeyTrust::Verified : PasswordTrust(fileName, password, env);
  if (trust == TKeyTrust::Wrong) RaiseWrongPassword(fileName);
  Mode = mode;
  FileName = fileName;
  FPageFile = std::make_unique<TPageFileManager>(fileName, mode, password, question, answer, false, kPageSize,
                                                 kExtentPageCount, -1, env);
  Build(password, trust, defaultCompression);
}

// One open of the storage serves the password's source, its check and the
// file system: the page file is opened without a password (it reads and
// writes nothing on the way), and takes the password once it is known to be
// the storage's.
TSingleFileSystem::TSingleFileSystem(const std::string& fileName, uint16_t mode,
                                     const TStoragePasswordSource& password, Env& env) {
  if (mode == kModeCreate) throw Exception("TSingleFileSystem.Create", "a new storage is made with its password", ErrorKind::Other);
  Mode = mode;
  FileName = fileName;
  FPageFile = std::make_unique<TPageFileManager>(fileName, mode, "", "", "", false, kPageSize, kExtentPageCount, -1,
                                                 env);
  std::string given = password(FPageFile->Header);
  const TKeyTrust trust = TrustOf(*FPageFile, given);
  if (trust == TKeyTrust::Wrong) {
    SecureWipe(given);
    FPageFile.reset();
    RaiseWrongPassword(fileName);
  }
  FPageFile->UsePassword(given);
  Build(given, trust, 0);
  SecureWipe(given);
}

void TSingleFileSystem::Build(const std::string& password, TKeyTrust trust, uint8_t defaultCompression) {
  // A storage gets its key check when it is made (by its page file), and one
  // made before key checks gets it once its key has been verified and it is
  // opened to write. An unverified key (no check, and no directory entry to
  // test it on) gets none: it may be a wrong one that passed the record.
  const bool addCheck = FPageFile->Header.EncryptionType() != 0 && !FPageFile->ReadOnly &&
                        trust == TKeyTrust::Verified && !FPageFile->Key.empty() &&
                        !HasKeyCheck(FPageFile->Header.KeyCheck());
  if (addCheck) BuildKeyCheck(FPageFile->Header.KeyCheck(), FPageFile->Key);
  if (Mode == kModeCreate)
    SetDefaultCompression(defaultCompression);  // saves the header
  else if (addCheck)
    FPageFile->SaveHeader();
  Password = password;
  FFreeSpace = std::make_unique<TFreeSpaceManager>(*FPageFile);
  FDirectory = std::make_unique<TDIRManager>(*FPageFile, *FFreeSpace);
  FPageMaps = std::make_unique<TUserFilePageMapManager>(*FPageFile, *FFreeSpace);
  FHandles = std::make_unique<TSortedPtrArray<TUserFileHandle>>(0, 10, 1000);
  ReadOnly = FPageFile->ReadOnly;
  Exclusive = FPageFile->Exclusive;
  if (!Encrypted()) Password.clear();
}

void TSingleFileSystem::Flush() { FPageFile->Flush(); }

TSingleFileSystem::~TSingleFileSystem() {
  if (FHandles) {
    for (int32_t i = 0; i < FHandles->ItemCount(); ++i) delete FHandles->Value(i);
    FHandles->SetItemCount(0);
  }
  try {
    if (FPageFile) FPageFile->Flush();
  } catch (...) {
  }
  FPageMaps.reset();
  FDirectory.reset();
  FFreeSpace.reset();
  FPageFile.reset();
  FHandles.reset();
  SecureWipe(Password);
}

void TSingleFileSystem::CreateStorage(const std::string& fileName, const std::string& password,
                                      const std::string& question, const std::string& answer,
                                      uint8_t defaultCompression, int64_t partSize, Env& env) {
  if (partSize < 0) {
    TSingleFileSystem(fileName, kModeCreate, password, question, answer, defaultCompression, env);
    return;
  }
  // The page file takes the part size; later opens read it back from the
  // first part header.
  TPageFileManager pageFile(fileName, kModeCreate, password, question, answer, false, kPageSize, kExtentPageCount,
                            partSize, env);
  pageFile.Header.SetDefaultCompression(defaultCompression);
  pageFile.SaveHeader();
}

void TSingleFileSystem::CreateStorageLike(const std::string& fileName, int64_t partSize) const {
  const StorageHeader& mine = FPageFile->Header;
  TPageFileManager pageFile(fileName, kModeCreate, "", "", "", false, kPageSize, kExtentPageCount, partSize,
                            FPageFile->Environment());
  StorageHeader& header = pageFile.Header;
  std::memcpy(header.PasswordRecord(), mine.PasswordRecord(), kPasswordRecordSize);
  std::memcpy(header.KeyCheck(), mine.KeyCheck(), kKeyCheckSize);
  header.SetEncryptionType(mine.EncryptionType());
  header.SetDefaultCompression(mine.DefaultCompression());
  pageFile.SaveHeader();
}

int32_t TSingleFileSystem::CopyEntry(TSingleFileSystem& source, int32_t entryNo, const std::string& path,
                                     const std::function<void(int64_t)>& onPiece) {
  LastError = 0;
  const StorageHeader& mine = FPageFile->Header;
  const StorageHeader& theirs = source.FPageFile->Header;
  if (mine.EncryptionType() != theirs.EncryptionType() ||
      std::memcmp(mine.PasswordRecord(), theirs.PasswordRecord(), kPasswordRecordSize) != 0)
    throw Exception("TSingleFileSystem.CopyEntry", "the storages do not share their page key.", ErrorKind::Damaged);
  const TDIRItem from = source.FDirectory->ReadItem(entryNo);  // raises for a number out of range
  const int32_t n = FDirectory->CreateItem(path, "", "", "");
  if (n < 0) {
    LastError = FDirectory->LastError;
    NoFreeSpace(LastError);
    return n;
  }
  TDIRItem entry = from;
  const TDIRItem made = FDirectory->ReadItem(n);
  entry.ParentID = made.ParentID;
  entry.FileName = made.FileName;
  entry.Deleted = 0;
  entry.FirstMapPageNo = -1;
  entry.Size = 0;
  FDirectory->WriteItem(n, entry);
  bool copied = true;
  try {
    copied = (from.Attributes & kAttrFolder) != 0 || from.Size == 0 || CopyPages(source, from, n, entry, false, onPiece);
  } catch (...) {
    try {
      DeleteFile(path);
    } catch (...) {
      // The first failure is the one to tell.
    }
    throw;
  }
  if (!copied) {
    const int32_t code = LastError;
    DeleteFile(path);
    LastError = code;
    return code;
  }
  return n;
}

int32_t TSingleFileSystem::CopyEntryReenciphered(TSingleFileSystem& source, int32_t entryNo, int32_t parentNo) {
  LastError = 0;
  const TDIRItem from = source.FDirectory->ReadItem(entryNo);  // raises for a number out of range
  TDIRItem entry = from;
  entry.ParentID = parentNo;
  entry.Deleted = 0;
  entry.FirstMapPageNo = -1;
  entry.Size = 0;
  const int32_t reuse = FDirectory->DirArray->FirstDeletedSlot();
  if (!FDirectory->AddItem(entry)) {
    LastError = FDirectory->LastError;
    NoFreeSpace(LastError);
    return ResultCode(FileResult::NotFound);
  }
  const int32_t n = reuse >= 0 ? reuse : FDirectory->ItemCount() - 1;
  if ((from.Attributes & kAttrFolder) == 0 && from.Size > 0 && !CopyPages(source, from, n, entry, true)) return LastError;
  return n;
}

// The data pages of from go over in pieces, each mapped in this storage
// before its pages are written; the entry's size follows the pages written.
// Pages go as they lie unless reencipher asks for them to be deciphered with
// source's key and enciphered with this storage's (a file with its own
// password always goes as it lies).
bool TSingleFileSystem::CopyPages(TSingleFileSystem& source, const TDIRItem& from, int32_t entryNo, TDIRItem& entry,
                                  bool reencipher, const std::function<void(int64_t)>& onPiece) {
  const bool asTheyLie = !reencipher || from.HasPassword != 0;
  const uint8_t encryption = FPageFile->Header.EncryptionType();
  const int64_t dataSize = FPageFile->PageDataSize();
  const int64_t pieceBytes = static_cast<int64_t>(kReadRunPages) * dataSize;  // whole pages
  UserFileMapRecord fromRec = MapRecOf(from);
  // The source's pages go over as they lie, so they are checked as its own
  // (the key they need is the same here).
  const PageKind kind = source.AccessFor(nullptr, from).Kind;
  PageBuffer page;
  FPageFile->AllocPageBuffer(page);
  std::vector<int32_t> fromPages, toPages;
  for (int64_t done = 0; done < from.Size;) {
    const int64_t count = std::min(pieceBytes, from.Size - done);
    fromPages.clear();
    toPages.clear();
    source.FPageMaps->GetFilePages(fromRec, false, fromPages, count, done);
    UserFileMapRecord rec = MapRecOf(entry);
    const bool mapped = FPageMaps->GetFilePages(rec, true, toPages, count, done);
    if (rec.FirstMapPageNo != entry.FirstMapPageNo) {
      entry.FirstMapPageNo = rec.FirstMapPageNo;
      FDirectory->WriteItem(entryNo, entry);
    }
    if (!mapped) {
      LastError = FPageMaps->LastError;
      NoFreeSpace(LastError);
      return false;
    }
    // The lists may run one page past the piece (the page its end lies on).
    const size_t pages = static_cast<size_t>((count + dataSize - 1) / dataSize);
    if (fromPages.size() < pages || toPages.size() < pages) {  // a damaged page map in source
      LastError = ResultCode(PageResult::DataRead);
      return false;
    }
    for (size_t i = 0; i < pages; ++i) {
      if (!source.FPageFile->ReadPage(page, fromPages[i], -1, {}, asTheyLie, &kind)) {
        LastError = source.FPageFile->LastError;
        return false;
      }
      if (!asTheyLie) {
        page.Header.NextPageNo = -1;
        page.Header.PageType = ptUserData;
        page.Header.EncryptionType = encryption;
        page.Header.ChecksumType = 0;
      }
      if (!FPageFile->WritePage(page, toPages[i], -1, {}, asTheyLie)) {
        LastError = FPageFile->LastError;
        return false;
      }
    }
    done += count;
    entry.Size = done;
    FDirectory->WriteItem(entryNo, entry);
    if (onPiece) onPiece(done);
  }
  return true;
}

void TSingleFileSystem::CreateStorageProtected(const std::string& fileName, int64_t partSize,
                                               const std::string& password, const std::string& question,
                                               const std::string& answer) const {
  // The page file builds the new password record and its key check.
  TPageFileManager pageFile(fileName, kModeCreate, password, question, answer, false, kPageSize, kExtentPageCount,
                            partSize, FPageFile->Environment());
  pageFile.Header.SetDefaultCompression(FPageFile->Header.DefaultCompression());
  pageFile.SaveHeader();
}

// One write of the entry's record moves it: its children name it by its
// entry number, which stays, so a folder takes its whole tree along, and no
// page of a file moves. A stop before the write leaves the old name and
// place, after it the new ones.
bool TSingleFileSystem::MoveEntry(int32_t entryNo, int32_t newParent, const std::string& newName) {
  const int32_t count = EntryCount();
  if (ReadOnly || entryNo < 0 || entryNo >= count) return false;
  const TDIRItem old = FDirectory->ReadItem(entryNo);
  if (old.IsDeleted()) return false;
  const CodePage& names = NameCodePage();
  if (newName.empty() || newName == "." || newName == ".." || newName.size() > TDIRItem::kMaxNameLength ||
      newName.find('\0') != std::string::npos || names.FindSeparator(newName, 0) < newName.size())
    return false;
  // The new folder and every folder above it: live folders that lead to the
  // root without passing the entry (a folder cannot go inside itself).
  for (int32_t n = newParent, steps = 0; n != kDirRoot; ++steps) {
    if (n < 0 || n >= count || n == entryNo || steps > count) return false;
    const TDIRItem& folder = FDirectory->DirArray->Item(n);
    if (folder.IsDeleted() || (folder.Attributes & kAttrFolder) == 0) return false;
    n = folder.ParentID;
  }
  std::string target = newParent == kDirRoot ? std::string() : EntryPath(newParent);
  target += "\\" + newName;
  const int32_t taken = FDirectory->FindPath(target);
  if (taken >= 0 && taken != entryNo) return false;
  if (newParent == old.ParentID && old.Name() == newName) return true;
  TDIRItem moved = old;
  moved.SetName(newName);
  moved.ParentID = newParent;
  FDirectory->WriteItems({{entryNo, moved}});
  return true;
}

int32_t TSingleFileSystem::CreateFolder(const std::string& path) {
  // One write makes the entry a folder: a stop after it never leaves a file
  // of the folder's name.
  const int32_t n = FDirectory->CreateItem(path, "", "", "", kAttrFolder, 1);
  if (n < 0) LastError = FDirectory->LastError;
  return n;
}

bool TSingleFileSystem::FileSetWriteTime(const std::string& fileName, uint64_t fileTime) {
  const int32_t n = FDirectory->FindPath(fileName);
  if (n < 0) return false;
  TDIRItem entry = FDirectory->ReadItem(n);
  entry.LastWriteTime = fileTime;
  FDirectory->WriteItem(n, entry);
  return true;
}

bool TSingleFileSystem::FileTakeTimes(const std::string& fileName, const std::string& from) {
  const int32_t n = FDirectory->FindPath(fileName);
  const int32_t source = FDirectory->FindPath(from);
  if (n < 0 || source < 0) return false;
  const TDIRItem times = FDirectory->ReadItem(source);
  TDIRItem entry = FDirectory->ReadItem(n);
  entry.CreationTime = times.CreationTime;
  entry.LastWriteTime = times.LastWriteTime;
  entry.LastAccessTime = times.LastAccessTime;
  entry.Attributes = times.Attributes;
  FDirectory->WriteItem(n, entry);
  return true;
}

namespace {
EntryDetails InfoOf(int32_t entryNo, const TDIRItem& e) {
  EntryDetails info;
  info.EntryNo = entryNo;
  info.ParentNo = e.ParentID;
  info.Name = std::string(e.Name());
  info.StoredSize = e.Size;
  info.Attributes = e.Attributes;
  info.HasPassword = e.HasPassword != 0;
  info.Deleted = e.IsDeleted();
  info.CreationTime = e.CreationTime;
  info.LastWriteTime = e.LastWriteTime;
  info.LastAccessTime = e.LastAccessTime;
  return info;
}

bool IsRootFolder(const std::string& path) { return path.empty() || (path.size() == 1 && IsPathSeparator(path[0])); }
}  // namespace

int32_t TSingleFileSystem::FindEntry(const std::string& path) const { return FDirectory->FindPath(path); }

int32_t TSingleFileSystem::EntryCount() const { return FDirectory->ItemCount(); }

EntryDetails TSingleFileSystem::EntryInfo(int32_t entryNo) const {
  return InfoOf(entryNo, FDirectory->ReadItem(entryNo));
}

bool TSingleFileSystem::FileInfo(const std::string& path, EntryDetails& info) const {
  const int32_t n = FDirectory->FindPath(path);
  if (n < 0) return false;
  info = EntryInfo(n);
  return true;
}

std::vector<EntryDetails> TSingleFileSystem::FolderEntries(const std::string& folder) {
  std::string pattern = "*.*";
  if (!IsRootFolder(folder)) {
    std::string trimmed = folder;
    // The second byte of a double-byte character may be 0x5C.
    if (FPageFile->Environment().NameCodePage().EndsWithSeparator(trimmed)) trimmed.pop_back();
    pattern = trimmed + "\\*.*";
  }
  TSearchRec rec;
  return SearchResults(FDirectory->FindFirst(pattern, 63, rec), rec);
}

std::vector<EntryDetails> TSingleFileSystem::FolderEntries(int32_t folderNo) {
  TSearchRec rec;
  return SearchResults(FDirectory->DirArray->FindFirst("*.*", 63, folderNo, rec), rec);
}

std::vector<EntryDetails> TSingleFileSystem::Matching(const std::string& pattern) {
  TSearchRec rec;
  return SearchResults(FDirectory->FindFirst(pattern, 63, rec), rec);
}

// The search's result list holds the entry numbers, in the order FindNext
// would yield them; the search is closed whatever it found.
std::vector<EntryDetails> TSingleFileSystem::SearchResults(int32_t found, TSearchRec& rec) {
  std::vector<EntryDetails> entries;
  if (found == 0) {
    if (const TIntegerArray* list = FDirectory->DirArray->SearchList(rec.SearchSlot))
      for (int32_t i = 0; i < list->ItemCount(); ++i) entries.push_back(EntryInfo((*list)[i]));
  }
  FDirectory->FindClose(rec);
  return entries;
}

StorageLayout StorageLayout::Of(TSFSHugeFile& container) {
  StorageLayout layout;
  layout.FileName = container.FileName();
  for (size_t i = 0; i < container.PartCount(); ++i) layout.PartFiles.push_back(container.Part(i).FileName());
  layout.MaxPartSize = container.MaxPartSize();
  layout.LogicalSize = container.GetSize();
  layout.StartOffset = container.StartOffset();
  return layout;
}

StorageLayout TSingleFileSystem::Layout() const { return StorageLayout::Of(*FPageFile->Container); }

StorageSummary TSingleFileSystem::StorageInfo() const {
  StorageSummary info;
  for (int32_t n = 0; n < FDirectory->ItemCount(); ++n) {
    const TDIRItem& e = FDirectory->DirArray->Item(n);
    if (e.IsDeleted()) {
      ++info.DeletedEntries;
    } else if (e.Attributes & kAttrFolder) {
      ++info.Folders;
    } else {
      ++info.Files;
      if (e.HasPassword != 0) ++info.FilesWithPassword;
    }
  }
  info.Encrypted = Encrypted();
  info.Header = FPageFile->Header;
  const TFreeSpaceManager& space = *FFreeSpace;
  const int64_t managed = static_cast<int64_t>(space.FExtentCount) * space.ExtentPageCount;
  for (int64_t r = 0; r < managed; ++r) info.FreePages += space.PFSBit(r) ? 1 : 0;
  info.ExtentCount = space.FExtentCount;
  info.FreeExtents = space.FreeExtentCount;
  info.MixedExtents = space.MixedExtentCount;
  info.Layout = Layout();
  return info;
}

uint8_t TSingleFileSystem::DefaultCompression() const { return FPageFile->Header.DefaultCompression(); }

void TSingleFileSystem::SetDefaultCompression(uint8_t type) {
  FPageFile->Header.SetDefaultCompression(type);
  FPageFile->SaveHeader();
}

bool TSingleFileSystem::Encrypted() const { return FPageFile->Header.EncryptionType() != 0; }

TUserFileHandle* TSingleFileSystem::FindHandle(int32_t handle) { return FHandles->Find(handle); }

void TSingleFileSystem::NoFreeSpace(int32_t code) {
  if (code == ResultCode(FileResult::NoFreeSpace) && OnNoFreeSpace) OnNoFreeSpace(*this);
}

TSingleFileSystem::PageAccess TSingleFileSystem::AccessFor(const TUserFileHandle& handle,
                                                           const TDIRItem& entry) const {
  return AccessFor(&handle.Key, entry);
}

TSingleFileSystem::PageAccess TSingleFileSystem::AccessFor(const std::string* ownKey, const TDIRItem& entry) const {
  static const std::string kStorageKey;
  const uint8_t type = entry.HasPassword != 0 ? entry.HasPassword : Encrypted() ? FPageFile->Header.EncryptionType() : 0;
  return {entry.HasPassword != 0 ? ownKey : &kStorageKey, type, PageKind{ptUserData, type, true}};
}

void TSingleFileSystem::AskPassword(const std::string& fileName, std::string& password, bool& cancel) {
  if (OnPassword) {
    OnPassword(*this, fileName, password, cancel);
    return;
  }
  cancel = !PromptForPassword("Password for " + QuotedName(fileName), "Enter password: ", password);
}

int32_t TSingleFileSystem::FileOpen(const std::string& fileName, uint16_t mode, const std::string& password,
                                    const std::string& question, const std::string& answer) {
  std::string pw = password;
  // A stored file's own password that cannot be checked for certain (an
  // entry made before key checks) may read, never write: a wrong key that
  // passed the record's checksum would encipher pages the right one cannot read.
  if (mode != kModeCreate && (mode & kModeAccess) != kReadOnly && FileExists(fileName) && !FDirectory->ItemKeyCertain(fileName)) {
    LastError = ResultCode(FileResult::NotFound);
    return ResultCode(FileResult::NotFound);
  }
  if (mode == kModeCreate) {
    // A creation that failed (an open namesake, no free space) must not go on
    // to open whatever entry of that name is left.
    const int32_t created = FileCreate(fileName, pw, question, answer);
    if (created < 0) return created;
  } else if (FileExists(fileName) && !FDirectory->CheckItemPassword(fileName, pw)) {
    bool cancel = true;
    bool accepted = false;
    do {
      AskPassword(fileName, pw, cancel);
      accepted = FDirectory->CheckItemPassword(fileName, pw);
    } while (!cancel && !accepted);
    if (!accepted) {
      SecureWipe(pw);
      return ResultCode(FileResult::NotFound);
    }
  }
  std::string key;
  const int32_t entryNo = FDirectory->OpenItem(fileName, pw, key, RecordAccessTimes);
  SecureWipe(pw);
  if (entryNo < 0) return entryNo;
  auto* handle = new TUserFileHandle;
  handle->EntryIndex = entryNo;
  handle->Position = 0;
  handle->Mode = mode;
  handle->Key = std::move(key);
  const int32_t number = FHandles->NewKey();
  FHandles->Add(number, handle);
  return number;
}

void TSingleFileSystem::FileClose(int32_t handle) {
  TUserFileHandle* h = FindHandle(handle);
  if (!h) return;
  FDirectory->ReleaseItem(h->EntryIndex);
  FHandles->Delete(handle);
  delete h;
}

// The pages that the next bytes of an open file lie in, as runs of pages
// that follow each other in the file (each read in one transfer).
struct TSingleFileSystem::ReadPlan {
  TUserFileHandle* Handle = nullptr;
  PageAccess Access{};
  int32_t Want = 0;  // bytes the runs deliver: count, or fewer at the file's end
  std::vector<PageRun> Runs;
};

bool TSingleFileSystem::PlanRead(int32_t handle, int32_t count, ReadPlan& plan) {
  TUserFileHandle* h = FindHandle(handle);
  if (!h || count <= 0 || h->Position < 0) return false;
  TDIRItem entry = FDirectory->ReadItem(h->EntryIndex);
  const int64_t available = h->Position + count < entry.Size ? count : entry.Size - h->Position;
  if (available <= 0) return false;
  const int32_t want = static_cast<int32_t>(std::min<int64_t>(count, available));

  std::vector<int32_t> list;
  UserFileMapRecord rec = MapRecOf(entry);
  FPageMaps->GetFilePages(rec, false, list, want, h->Position);
  if (list.empty()) throw Exception("TSingleFileSystem.FileRead", "no pages were found by UFM.", ErrorKind::Damaged);

  plan.Handle = h;
  plan.Access = AccessFor(*h, entry);
  plan.Want = want;
  const int32_t dataSize = FPageFile->PageDataSize();
  for (size_t i = 0, at = 0; i < list.size() && static_cast<int32_t>(at) < want;) {
    size_t run = 1;
    while (i + run < list.size() && run < kReadRunPages && list[i + run] == list[i] + static_cast<int32_t>(run)) ++run;
    const int32_t skip = i == 0 ? static_cast<int32_t>(h->Position % dataSize) : 0;
    const int32_t length = std::min(static_cast<int32_t>(run) * dataSize - skip, want - static_cast<int32_t>(at));
    plan.Runs.push_back({list[i], static_cast<int32_t>(run), skip, length, static_cast<int32_t>(at)});
    at += static_cast<size_t>(length);
    i += run;
  }
  return true;
}

int32_t TSingleFileSystem::FileRead(int32_t handle, void* buffer, int32_t count, const TTaskRunner* runner) {
  LastError = 0;
  ReadPlan plan;
  if (!PlanRead(handle, count, plan)) return 0;
  // Plain pages need only their checksums: too little work to pay for
  // handing runs between threads (measured slower than one thread).
  if (plan.Access.EncryptionType == 0) runner = nullptr;
  int32_t error = 0;
  const int32_t done =
      ReadPageRuns(*FPageFile, plan.Runs, static_cast<uint8_t*>(buffer), *plan.Access.Key, plan.Access.Kind, runner,
                   FRunImages, error);
  if (done < plan.Want) LastError = error;
  plan.Handle->Position += done;
  return done;
}

int32_t TSingleFileSystem::FileReadTo(int32_t handle, void* buffer, int32_t count, const TPieceWriter& write,
                                      const TTaskRunner* runner) {
  LastError = 0;
  ReadPlan plan;
  if (!PlanRead(handle, count, plan)) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  if (plan.Access.EncryptionType != 0) {  // deciphered into the buffer in any case
    int32_t error = 0;
    done = ReadPageRuns(*FPageFile, plan.Runs, out, *plan.Access.Key, plan.Access.Kind, runner, FRunImages, error);
    if (done < plan.Want) LastError = error;
    plan.Handle->Position += done;
    const DataPiece whole{out, done};
    if (done > 0) write(&whole, 1);
    return done;
  }
  // One run at a time, so that its transfer buffer is still in the
  // processor's cache when write takes the bytes out of it.
  if (FRunImages.empty()) FRunImages.resize(1);
  PageRunImage& image = FRunImages[0];
  std::vector<DataPiece> pieces;
  for (const PageRun& run : plan.Runs) {
    pieces.clear();
    FPageFile->ReadRunImage(run.FirstPageNo, run.Count, image);
    int32_t error = 0;
    const int32_t got =
        FPageFile->OpenRunImage(image, run.Skip, run.Length, out + run.At, *plan.Access.Key, error, &pieces,
                                &plan.Access.Kind);
    done += got;
    plan.Handle->Position += got;
    if (!pieces.empty()) write(pieces.data(), pieces.size());
    if (got < run.Length) {
      LastError = error;
      break;
    }
  }
  return done;
}

int32_t TSingleFileSystem::FileWrite(int32_t handle, const void* buffer, int32_t count) {
  LastError = 0;
  TUserFileHandle* h = FindHandle(handle);
  if (count <= 0 || !h || h->Position < 0) return 0;
  TDIRItem entry = FDirectory->ReadItem(h->EntryIndex);
  std::vector<int32_t> list;
  UserFileMapRecord rec = MapRecOf(entry);
  const bool mapped = FPageMaps->GetFilePages(rec, true, list, count, h->Position);
  if (rec.FirstMapPageNo != entry.FirstMapPageNo) {  // the map was started: keep it with the entry
    entry.FirstMapPageNo = rec.FirstMapPageNo;
    FDirectory->WriteItem(h->EntryIndex, entry);
  }
  if (!mapped) {
    LastError = FPageMaps->LastError;
    NoFreeSpace(LastError);
    return 0;
  }
  if (list.empty()) return 0;

  const PageAccess access = AccessFor(*h, entry);
  const int32_t dataSize = FPageFile->PageDataSize();
  PageBuffer page;
  FPageFile->AllocPageBuffer(page);
  const auto* in = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const int32_t offset = i == 0 ? static_cast<int32_t>(h->Position % dataSize) : 0;
    const int32_t length = std::min(dataSize - offset, count - done);
    if ((offset > 0 || length < dataSize) && !FPageFile->ReadPage(page, list[i], -1, *access.Key, false, &access.Kind)) {
      LastError = FPageFile->LastError;
      break;
    }
    if (length > 0) std::memcpy(page.pData + offset, in + done, static_cast<size_t>(length));
    page.Header.NextPageNo = -1;
    page.Header.PageType = ptUserData;
    page.Header.EncryptionType = access.EncryptionType;
    page.Header.ChecksumType = 0;
    if (!FPageFile->WritePage(page, list[i], -1, *access.Key)) {
      LastError = FPageFile->LastError;
      break;
    }
    done += length;
  }
  h->Position += done;
  if (h->Position > entry.Size || entry.Size == 0) entry.Size = h->Position;
  entry.LastWriteTime = FPageFile->Environment().NowFileTime();
  // A write that stopped short took pages for bytes it never stored: the
  // entry records the size reached first, then the pages past it go back
  // (the order of a shrink), so that none is left owned by nothing.
  // (TrimToSize frees only what lies past the size, if anything.)
  const bool trim = done < count && rec.FirstMapPageNo != -1;
  if (trim && entry.Size == 0) entry.FirstMapPageNo = -1;
  FDirectory->WriteItem(h->EntryIndex, entry);
  if (trim) {
    try {
      FPageMaps->TrimToSize(rec, entry.Size);
    } catch (const std::exception&) {
      // The pages stay taken (check reports them); the write's result stands.
    }
  }
  return done;
}

int64_t TSingleFileSystem::FileSeek(int32_t handle, uint16_t origin, int64_t offset) {
  TUserFileHandle* h = FindHandle(handle);
  if (!h) return 0;
  switch (origin) {
    case 0: h->Position = offset; break;
    case 1: h->Position += offset; break;
    case 2: h->Position = FDirectory->ReadItem(h->EntryIndex).Size + offset; break;
    default: break;
  }
  return h->Position;
}

int64_t TSingleFileSystem::FileSetSize(int32_t handle, int64_t newSize) {
  TUserFileHandle* h = FindHandle(handle);
  if (!h) return ResultCode(FileResult::BadHandle);
  if (newSize < 0)
    throw Exception("TSingleFileSystem.FileSetSize", "Invalid size " + std::to_string(newSize) + ".",
                    ErrorKind::Damaged);
  TDIRItem entry = FDirectory->ReadItem(h->EntryIndex);
  UserFileMapRecord rec = MapRecOf(entry);
  const bool shrinking = newSize < entry.Size;
  if (shrinking) {
    // Shrinking writes the entry before any page is freed: a failure after it
    // leaves pages allocated that nothing maps (check reports them), never an
    // entry that still maps pages another file may be given. The map is read
    // only as far as the size reaches, so the longer chain still reads right.
    entry.Size = newSize;
    if (newSize == 0) entry.FirstMapPageNo = -1;
    entry.LastWriteTime = FPageFile->Environment().NowFileTime();
    FDirectory->WriteItem(h->EntryIndex, entry);
    h->Position = newSize;
  }
  const int32_t writtenMap = entry.FirstMapPageNo;
  const bool resized = FPageMaps->ResizeMap(rec, true, newSize);
  entry.FirstMapPageNo = rec.FirstMapPageNo;
  if (!resized) {
    FDirectory->WriteItem(h->EntryIndex, entry);
    const int32_t code = FPageMaps->LastError;
    NoFreeSpace(code);
    LastError = code;
    return code;
  }
  if (!shrinking || entry.FirstMapPageNo != writtenMap) {
    entry.Size = newSize;
    entry.LastWriteTime = FPageFile->Environment().NowFileTime();
    FDirectory->WriteItem(h->EntryIndex, entry);
  }
  h->Position = newSize;
  return newSize;
}

int32_t TSingleFileSystem::FileCreate(const std::string& fileName, const std::string& password,
                                      const std::string& question, const std::string& answer) {
  if (FileExists(fileName) && !DeleteFile(fileName)) return ResultCode(FileResult::InUse);
  const int32_t n = FDirectory->CreateItem(fileName, password, question, answer);
  if (n < 0) {
    LastError = FDirectory->LastError;
    NoFreeSpace(LastError);
  }
  return n;
}

bool TSingleFileSystem::DeleteFile(const std::string& fileName) {
  const int32_t n = FDirectory->FindPath(fileName);
  if (n < 0 || FDirectory->OpenCount(n) > 0) return false;
  TDIRItem entry = FDirectory->ReadItem(n);
  // A folder that still holds entries stays: deleting it would leave them
  // under a free slot, and the next entry to take that slot would adopt them.
  if (entry.Attributes & kAttrFolder) {
    TSearchRec rec;
    const bool hasChildren = FDirectory->FindFirst(fileName + "\\*.*", 0x3F, rec) == 0;
    FDirectory->FindClose(rec);
    if (hasChildren) return false;
  }
  // The entry is marked deleted before its pages are freed, for the reason
  // FileSetSize shrinks in that order.
  UserFileMapRecord rec = MapRecOf(entry);
  entry.Deleted = 1;
  entry.LastWriteTime = FPageFile->Environment().NowFileTime();
  entry.LastAccessTime = entry.LastWriteTime;
  entry.FirstMapPageNo = -1;
  entry.Size = 0;
  FDirectory->WriteItem(n, entry);
  FPageMaps->ResizeMap(rec, true, 0);
  return true;
}

// Replacement keeps the target's entry (its number, so its place in every
// listing) and moves the new version's record into it.
//
// Invariant: after every write of a replacement, and so at a kill or a
// failed write at any of them, the target's name on disk holds the old
// version or the new one, whole; no page is owned by two entries; what may be
// left over is the source's entry holding one of the two versions under its
// own name, and pages marked used that no entry owns, both of which
// check --repair removes. The order of the writes:
// - source and target on one directory page: one page write swaps their
//   records but the names (the target holds the new version, the source the
//   old one), a second write marks the source deleted, then the old version's
//   pages go back to the free-space maps;
// - on two pages: the source is marked deleted first (the new version's
//   pages are then owned by no entry, the target still the old version), then
//   the target takes the new version's record, then the old pages go back.
// A write that fails before the target holds the new version leaves the old
// one (TReplaceFailure); the directory in memory is then what the disk holds
// (TDIRManager::WriteItems), so the caller may delete the source as usual.
// Failures after it leave only leftovers: the replacement has happened.
bool TSingleFileSystem::ReplaceFile(const std::string& source, const std::string& target, std::string* leftover) {
  if (leftover) leftover->clear();
  const int32_t from = FDirectory->FindPath(source);
  if (from < 0 || FDirectory->OpenCount(from) > 0) return false;
  const TDIRItem moved = FDirectory->ReadItem(from);
  if (moved.Attributes & kAttrFolder) return false;
  const int32_t to = FDirectory->FindPath(target);
  std::string folderPart, name;
  if (!SplitPath(target, folderPart, name, FPageFile->Environment().NameCodePage())) name = target;
  if (to < 0) {
    if (name.empty() || name.size() > TDIRItem::kMaxNameLength ||
        FDirectory->FindPath(folderPart.empty() ? std::string("\\") : folderPart) != moved.ParentID)
      return false;
    TDIRItem renamed = moved;
    renamed.SetName(name);
    try {
      FDirectory->WriteItems({{from, renamed}});
    } catch (const Exception& e) {
      if (FDirectory->ReadItem(from).Name() != renamed.Name())
        throw TReplaceFailure("TSingleFileSystem.ReplaceFile",
                              e.Message() + "; " + QuotedName(target) + " was not added");
    }
    return true;
  }
  const TDIRItem old = FDirectory->ReadItem(to);
  if (to == from || old.ParentID != moved.ParentID || (old.Attributes & kAttrFolder) ||
      FDirectory->OpenCount(to) > 0)
    return false;

  TDIRItem next = moved;  // the new version under the target's name
  next.SetName(old.Name());
  TDIRItem retired = old;  // the old version under the source's name
  retired.SetName(moved.Name());
  TDIRItem gone = moved;  // the source's slot freed; its pages are the target's now
  gone.Deleted = 1;
  gone.FirstMapPageNo = -1;
  gone.Size = 0;
  // Whether the target's entry (as the disk holds it after a failed write)
  // is the new version.
  const auto newInPlace = [&] {
    const TDIRItem now = FDirectory->ReadItem(to);
    return now.FirstMapPageNo == moved.FirstMapPageNo && now.Size == moved.Size &&
           now.CreationTime == moved.CreationTime && now.LastWriteTime == moved.LastWriteTime &&
           now.HasPassword == moved.HasPassword;
  };
  const auto keptOld = [&](const Exception& e) {
    return TReplaceFailure("TSingleFileSystem.ReplaceFile",
                           e.Message() + "; the old version of " + QuotedName(target) + " is kept");
  };
  gone.LastWriteTime = gone.LastAccessTime = FPageFile->Environment().NowFileTime();
  const bool onePage = FDirectory->PageIndexOf(from) == FDirectory->PageIndexOf(to);
  bool sourceLeft = false;  // the source's entry still holds a version
  if (onePage) {
    try {
      FDirectory->WriteItems({{to, next}, {from, retired}});
    } catch (const Exception& e) {
      if (!newInPlace()) throw keptOld(e);
    }
    try {
      FDirectory->WriteItems({{from, gone}});
    } catch (const Exception&) {
      sourceLeft = !FDirectory->ReadItem(from).IsDeleted();
    }
  } else {
    try {
      FDirectory->WriteItems({{from, gone}});
    } catch (const Exception& e) {
      if (!FDirectory->ReadItem(from).IsDeleted()) throw keptOld(e);
    }
    try {
      FDirectory->WriteItems({{to, next}});
    } catch (const Exception& e) {
      if (!newInPlace()) {
        // The new version's pages are owned by nothing now: give them back.
        try {
          UserFileMapRecord rec = MapRecOf(moved);
          FPageMaps->ResizeMap(rec, true, 0);
        } catch (const std::exception&) {
        }
        throw keptOld(e);
      }
    }
  }
  if (sourceLeft) {
    if (leftover)
      *leftover = "the old version is left as " + QuotedName(std::string(moved.Name())) + ", for check --repair";
    return true;
  }
  try {
    UserFileMapRecord rec = MapRecOf(old);
    FPageMaps->ResizeMap(rec, true, 0);
  } catch (const std::exception&) {
    if (leftover) *leftover = "the old version's pages are left marked used, for check --repair";
  }
  return true;
}

bool TSingleFileSystem::FileExists(const std::string& fileName) { return FDirectory->FindPath(fileName) >= 0; }

int32_t TSingleFileSystem::FindFirst(const std::string& path, int32_t attributes, TSearchRec& searchRec) {
  return FDirectory->FindFirst(path, attributes, searchRec);
}

int32_t TSingleFileSystem::FindNext(TSearchRec& searchRec) { return FDirectory->FindNext(searchRec); }

void TSingleFileSystem::FindClose(TSearchRec& searchRec) { FDirectory->FindClose(searchRec); }

// ---- operations both front ends share: paths of entries, trees ----

std::string TSingleFileSystem::EntryPath(int32_t entryNo) const {
  std::vector<std::string> names;
  const int32_t count = EntryCount();
  // Each step goes one folder up; more steps than entries means a cycle.
  for (int32_t n = entryNo, steps = 0; n != kDirRoot; ++steps) {
    if (n < 0 || n >= count || steps > count)
      throw Exception("TSingleFileSystem.EntryPath",
                      "the folders above entry " + std::to_string(entryNo) + " do not lead to the root",
                      ErrorKind::Damaged);
    const EntryDetails e = EntryInfo(n);
    names.push_back(e.Name);
    n = e.ParentNo;
  }
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += "\\" + *it;
  return path.empty() ? "\\" : path;
}

Env& TSingleFileSystem::Environment() const { return FPageFile->Environment(); }

const CodePage& TSingleFileSystem::NameCodePage() const {
  return FPageFile ? FPageFile->Environment().NameCodePage() : Env::Default().NameCodePage();
}

int32_t TSingleFileSystem::CreateFolders(const std::string& path, std::string& reached) {
  // Split by the code page: in a double-byte one a character's second byte
  // may be 0x5C.
  const CodePage& names = NameCodePage();
  int32_t last = kDirRoot;
  for (size_t end = 1; end <= path.size(); ++end) {
    end = std::min(names.FindSeparator(path, end), path.size());
    reached = path.substr(0, end);
    if (reached.size() <= 1) continue;
    const int32_t n = FindEntry(reached);
    if (n < 0 && n != kDirRoot) {
      last = CreateFolder(reached);
      if (last < 0) return last;
    } else if (n != kDirRoot && !EntryInfo(n).IsFolder()) {
      return ResultCode(DirResult::NotInFolder);
    } else {
      last = n;
    }
  }
  return last;
}

bool TSingleFileSystem::DeleteTree(const std::string& path, const TTreeStep& before, std::string& failed) {
  const int32_t n = FindEntry(path);
  if (n < 0) {
    failed = path;
    return false;
  }
  if (EntryInfo(n).IsFolder())
    for (const EntryDetails& e : FolderEntries(n)) {
      std::string folder = path;
      if (!folder.empty() && NameCodePage().EndsWithSeparator(folder)) folder.pop_back();
      const std::string child = folder + "\\" + e.Name;
      if (!DeleteTree(child, before, failed)) return false;
    }
  if (before && !before(path)) return false;
  if (!DeleteFile(path)) {
    failed = path;
    return false;
  }
  return true;
}

bool TSingleFileSystem::CheckItemPassword(const std::string& path, const std::string& password) const {
  return FDirectory->CheckItemPassword(path, password);
}

bool TSingleFileSystem::ItemKeyCertain(const std::string& path) const { return FDirectory->ItemKeyCertain(path); }

}  // namespace pictavo
