/*
 * Keeps a storage file's directory in memory and on its chain of directory pages in step. Load
 * walks the chain once and fills DirPages, DirArray and OpenCounts, which the other methods then
 * share. Lookups and searches are answered from DirArray, while changes update the entry in memory
 * and then rewrite its whole page through WritePageOf. Growing the directory also changes the
 * storage header, which AddItem saves last. Entry numbers stay fixed because a deleted entry keeps
 * its slot until a new one takes it over.
 */
#include "storage/engine/dirmanager/DIRManager.h"

#include <set>
#include <vector>

#include "common/Error.h"
#include "storage/engine/crypto/KeyCheck.h"
#include "storage/engine/crypto/PasswordRecord.h"
#include "storage/engine/crypto/SecureWipe.h"
#include "storage/engine/directory/DirPath.h"
#include "storage/engine/freespace/FreeSpaceManager.h"
#include "storage/engine/pages/PageFileManager.h"
#include "storage/format/ResultCodes.h"

namespace pictavo {

namespace {
std::string PageNoText(int32_t page) { return ", pageNo = " + std::to_string(page); }
}  // namespace

TDIRManager::TDIRManager(TPageFileManager& pageFile, TFreeSpaceManager& freeSpace)
    : FreeSpace(freeSpace), PageFile(pageFile) {
  // Integer division leaves the tail of the data area unused. With 4064 data bytes and 512-byte
  // entries, 7 entries fit, PageBytes is 3584 and the last 480 bytes hold nothing.
  ItemsPerPage = pageFile.PageDataSize() / static_cast<int32_t>(TDIRItem::kSize);
  PageBytes = ItemsPerPage * static_cast<int32_t>(TDIRItem::kSize);
  // Names are those of the code page of the Env the storage was opened with.
  DirArray = std::make_unique<TDIRArray>(ItemsPerPage, 10 * ItemsPerPage, pageFile.Environment().NameCodePage());
  Load();
}

void TDIRManager::Load() {
  const StorageHeader& h = PageFile.Header;
  const int32_t pageCount = h.DirPageCount();
  const int32_t itemCount = h.DirItemCount();
  // The counts come from the file: they must fit the file and each other
  // before they size anything.
  if (pageCount < 0 || pageCount >= h.FilePageCount() || itemCount < 0 ||
      static_cast<int64_t>(itemCount) > static_cast<int64_t>(pageCount) * ItemsPerPage)
    throw Exception("TDIRManager.Load",
                    "invalid directory size, DirPageCount = " + std::to_string(pageCount) +
                        ", DirItemCount = " + std::to_string(itemCount),
                    ErrorKind::Damaged);
  // Emptying all three lists first lets Load run again on the same object without doubling its
  // entries.
  DirPages.SetItemCount(0);
  DirArray->SetSize(0);
  OpenCounts.SetItemCount(0);

  PageBuffer page;
  page.Owned = std::make_unique<uint8_t[]>(static_cast<size_t>(PageFile.PageDataSize()));
  page.pData = page.Owned.get();
  std::set<int32_t> seen;
  const PageKind kind{ptDirectory, h.EncryptionType()};
  int32_t pageNo = h.DirFirstPageNo();
  int32_t left = itemCount;
  for (int32_t i = 0; i < pageCount; ++i) {
    // Page 0 can't be a directory page, and a page met twice would mean that the chain loops. Both
    // are refused before the page is read.
    if (pageNo < 1 || pageNo >= h.FilePageCount() || !seen.insert(pageNo).second)
      throw Exception("TDIRManager.Load", "can not load page" + PageNoText(pageNo), ErrorKind::Damaged);
    DirPages.Append(pageNo);
    if (!PageFile.ReadPage(page, pageNo, PageBytes, {}, false, &kind))
      throw Exception("TDIRManager.Load", "can not load page" + PageNoText(pageNo), ErrorKind::Damaged);
    // Only the last pages can be partly filled, so the countdown stops at the header's count: 16
    // entries at 7 a page are read as 7, 7 and 2.
    for (int32_t slot = 0; slot < ItemsPerPage && left > 0; ++slot, --left) {
      DirArray->AddItem(TDIRItem::Decode(page.pData + slot * TDIRItem::kSize));
      OpenCounts.Append(0);
    }
    pageNo = page.Header.NextPageNo;
  }
}

bool TDIRManager::AddItem(const TDIRItem& entry) {
  // Taking over a deleted slot changes neither the counts nor the chain, so one page write is
  // enough and the header isn't saved. The slot's open count was already set to zero when its
  // entry was deleted.
  int32_t reuse = DirArray->FirstDeletedSlot();
  if (reuse >= 0) {
    WriteItem(reuse, entry);
    return true;
  }
  StorageHeader& h = PageFile.Header;
  // The pages are full exactly when the count equals their capacity. With 7 entries a page, 2
  // pages and 14 entries, the new entry 14 needs a third page, where it takes slot 0.
  if (static_cast<int64_t>(h.DirPageCount()) * ItemsPerPage == h.DirItemCount()) {
    // From the tenth page on, the search and any growth of the file use wholly free extents. The
    // extent of the last directory page is still tried first, through the hint, which keeps the
    // chain close together.
    const bool uniform = h.DirPageCount() > 8;
    const int32_t hint = h.DirPageCount() == 0 ? h.FirstManagedPageNo() : DirPages[DirPages.ItemCount() - 1];
    std::vector<int32_t> pages;
    if (!FreeSpace.GetPages(1, hint, pages, uniform) || pages.empty()) {
      LastError = ResultCode(FileResult::NoFreeSpace);
      return false;
    }
    const int32_t newPage = pages[0];
    if (h.DirPageCount() > 0) {
      const int32_t last = DirPages[DirPages.ItemCount() - 1];
      // Size 0 moves the page header alone, so the old last page gets its new link without its
      // entries being touched.
      PageBuffer head;
      if (!PageFile.ReadPage(head, last, 0))
        throw Exception("TDIRManager.AddItem", "can not load last page" + PageNoText(last), ErrorKind::Damaged);
      head.Header.NextPageNo = newPage;
      if (!PageFile.WritePage(head, last, 0))
        throw Exception("TDIRManager.AddItem", "can not save last page" + PageNoText(last), ErrorKind::Damaged);
    } else {
      h.SetDirFirstPageNo(newPage);
    }
    // This must come before WritePageOf, which looks up the page number in DirPages.
    DirPages.Append(newPage);
    h.SetDirPageCount(h.DirPageCount() + 1);
  }
  h.SetDirItemCount(h.DirItemCount() + 1);
  DirArray->AddItem(entry);
  OpenCounts.Append(0);
  const int32_t itemNo = h.DirItemCount() - 1;
  // An entry in slot 0 is the first on a page just added, which has no header worth reading yet.
  WritePageOf(itemNo, itemNo % ItemsPerPage == 0, "AddItem");
  PageFile.SaveHeader();
  return true;
}

void TDIRManager::WriteItem(int32_t itemNo, const TDIRItem& entry) {
  DirArray->UpdateItem(itemNo, entry);
  // A later entry may take this slot, and it must not inherit the open count of the deleted one.
  if (entry.IsDeleted()) OpenCounts[itemNo] = 0;
  WritePageOf(itemNo, false, "WriteItem");
}

// Changes memory only. The caller has to write the page afterwards, or has just read the entry
// from it.
void TDIRManager::SetEntry(int32_t itemNo, const TDIRItem& entry) {
  DirArray->UpdateItem(itemNo, entry);
  if (entry.IsDeleted()) OpenCounts[itemNo] = 0;
}

void TDIRManager::WriteItems(const std::vector<std::pair<int32_t, TDIRItem>>& entries) {
  if (entries.empty()) return;
  const int32_t pageIndex = PageIndexOf(entries.front().first);
  // Every entry is checked and its old state kept before the first one changes, so a bad number
  // raises with memory untouched.
  std::vector<std::pair<int32_t, TDIRItem>> before;
  for (const auto& [itemNo, entry] : entries) {
    if (itemNo < 0 || itemNo >= ItemCount() || PageIndexOf(itemNo) != pageIndex)
      throw Exception("TDIRManager.WriteItems", "entries not on one page, itemNo = " + std::to_string(itemNo),
                      ErrorKind::Damaged);
    before.emplace_back(itemNo, DirArray->ReadItem(itemNo));
  }
  for (const auto& [itemNo, entry] : entries) SetEntry(itemNo, entry);
  try {
    WritePageOf(entries.front().first, false, "WriteItems");
  } catch (const std::exception&) {
    // What the page holds now: its entries read back, or as they were when
    // the page cannot be read (a write that failed before reaching it).
    const int32_t pageNo = DirPages[pageIndex];
    std::vector<uint8_t> buffer(static_cast<size_t>(PageBytes));
    PageBuffer page;
    page.pData = buffer.data();
    // Stays false whether ReadPage returns false or throws, and the old entries are then put back.
    bool readBack = false;
    try {
      readBack = PageFile.ReadPage(page, pageNo, PageBytes);
    } catch (const std::exception&) {
    }
    for (const auto& [itemNo, old] : before) {
      // The slot gives the place in the buffer: entry 16 at 7 a page is slot 2, at byte 1024.
      const TDIRItem onDisk =
          readBack ? TDIRItem::Decode(buffer.data() + (itemNo % ItemsPerPage) * TDIRItem::kSize) : old;
      SetEntry(itemNo, onDisk);
    }
    // Passes on the write error; an error from reading back has been swallowed above.
    throw;
  }
}

// Rewrites the page that holds itemNo from the entries in memory. A page that
// receives its first entry gets a fresh header; otherwise its header is read
// first so that its chain link and types are kept.
void TDIRManager::WritePageOf(int32_t itemNo, bool freshHeader, const char* operation) {
  const int32_t pageIndex = itemNo / ItemsPerPage;
  const int32_t pageNo = DirPages[pageIndex];
  PageBuffer page;
  if (freshHeader) {
    page.Header = PageHeader{};
    page.Header.PageType = ptDirectory;
    page.Header.EncryptionType = PageFile.Header.EncryptionType();
    page.Header.ChecksumType = 0;
    // A fresh page is the end of the chain until AddItem links another one behind it.
    page.Header.NextPageNo = -1;
  } else if (!PageFile.ReadPage(page, pageNo, 0)) {
    throw Exception(std::string("TDIRManager.") + operation, "can not load  page" + PageNoText(pageNo),
                    ErrorKind::Damaged);
  }
  // The entries are encoded into a separate buffer, so whatever WritePage does to its bytes,
  // DirArray keeps its own.
  std::vector<uint8_t> buffer(static_cast<size_t>(PageBytes));
  DirArray->EncodeItems(pageIndex * ItemsPerPage, ItemsPerPage, buffer.data());
  page.pData = buffer.data();
  if (!PageFile.WritePage(page, pageNo, PageBytes))
    throw Exception(std::string("TDIRManager.") + operation, "can not save page" + PageNoText(pageNo),
                    ErrorKind::Damaged);
}

int32_t TDIRManager::CreateItem(const std::string& path, const std::string& password, const std::string& question,
                                const std::string& answer, uint32_t attributes, uint8_t noOpen) {
  if (path.empty() || path == "\\" || path == "/") return ResultCode(FileResult::NotFound);
  TDIRItem entry;
  std::string folderPart, name;
  int32_t folder;
  const CodePage& codePage = DirArray->NameCodePage();
  if (SplitPath(path, folderPart, name, codePage)) {
    folder = DirArray->FindPath(folderPart, CurrentDirIndex);
  } else {
    folder = CurrentDirIndex;
    name = path;
  }
  // Cut to 259 bytes, but never inside a double-byte character.
  entry.SetName(codePage.Cut(name, TDIRItem::kMaxNameLength));
  // The root itself passes as a parent; only results below it mean that the folder wasn't found.
  if (folder < kDirRoot) return ResultCode(FileResult::NotFound);
  entry.ParentID = folder;
  if (!password.empty()) {
    entry.HasPassword = 1;
    BuildPasswordRecord(entry.PasswordRecord.data(), password, question, answer, PageFile.Environment());
    std::string key;
    // The new record is opened with the same password to obtain its key, from which the key check
    // is built. The key is then wiped from memory.
    CheckPasswordRecord(entry.PasswordRecord.data(), password, key);
    BuildKeyCheck(entry.KeyCheck(), key);
    SecureWipe(key);
  }
  entry.FirstMapPageNo = -1;
  entry.Size = 0;
  entry.CreationTime = PageFile.Environment().NowFileTime();
  // The clock is read once, so the three times of a new entry are equal.
  entry.LastWriteTime = entry.CreationTime;
  entry.LastAccessTime = entry.CreationTime;
  entry.Attributes = attributes;
  entry.NoOpen = noOpen;
  // Asked before AddItem, because AddItem fills this slot and the answer would then be different.
  // If there was none, the entry was appended and is the last one.
  const int32_t reuse = DirArray->FirstDeletedSlot();
  if (!AddItem(entry)) return ResultCode(FileResult::NotFound);
  return reuse >= 0 ? reuse : DirArray->ItemCount() - 1;
}

int32_t TDIRManager::OpenItem(const std::string& path, const std::string& password, std::string& key,
                              bool recordAccess) {
  const int32_t n = FindPath(path);
  if (n < 0) return ResultCode(FileResult::NotFound);
  // A copy, since the access time is changed here and reaches DirArray through WriteItem.
  TDIRItem entry = DirArray->ReadItem(n);
  if (entry.NoOpen) return ResultCode(FileResult::NotFound);
  OpenCounts[n] = OpenCounts[n] + 1;
  // For an entry without a password the caller's key stays empty.
  key.clear();
  if (entry.HasPassword) CheckPasswordRecord(entry.PasswordRecord.data(), password, key);
  if (!PageFile.ReadOnly && recordAccess) {
    entry.LastAccessTime = PageFile.Environment().NowFileTime();
    WriteItem(n, entry);
  }
  return n;
}

void TDIRManager::ReleaseItem(int32_t itemNo) {
  // The range check makes a negative result of a failed OpenItem harmless here.
  if (itemNo >= 0 && itemNo < OpenCounts.ItemCount()) OpenCounts[itemNo] = OpenCounts[itemNo] - 1;
}

int32_t TDIRManager::OpenCount(int32_t itemNo) const {
  if (itemNo < 0 || itemNo >= OpenCounts.ItemCount()) return -1;
  return OpenCounts[itemNo];
}

bool TDIRManager::CheckItemPassword(const std::string& path, const std::string& password) const {
  const int32_t n = FindPath(path);
  if (n < 0 || n >= DirArray->ItemCount()) return false;
  const TDIRItem& entry = DirArray->Item(n);
  // An entry without a password accepts whatever password is given, but a path that isn't found
  // gives false.
  if (!entry.HasPassword) return true;
  std::string scratch;
  // The record's 16-bit checksum lets about one wrong password in 65,536
  // through; the entry's key check, where it has one, tells for certain.
  const bool ok = CheckPasswordRecord(entry.PasswordRecord.data(), password, scratch) &&
                  (!HasKeyCheck(entry.KeyCheck()) || KeyCheckMatches(entry.KeyCheck(), scratch));
  SecureWipe(scratch);
  return ok;
}

bool TDIRManager::ItemKeyCertain(const std::string& path) const {
  const int32_t n = FindPath(path);
  if (n < 0 || n >= DirArray->ItemCount()) return false;
  const TDIRItem& entry = DirArray->Item(n);
  return !entry.HasPassword || HasKeyCheck(entry.KeyCheck());
}

int32_t TDIRManager::FindFirst(std::string_view pattern, int32_t attr, TSearchRec& rec) {
  // A pattern with a leading separator starts at the root (-1), others at the current directory.
  // The test for an empty pattern comes first because pattern[0] must not be read then.
  const int32_t dirIndex = !pattern.empty() && IsPathSeparator(pattern[0]) ? -1 : CurrentDirIndex;
  return DirArray->FindFirst(pattern, attr, dirIndex, rec);
}

}  // namespace pictavo
