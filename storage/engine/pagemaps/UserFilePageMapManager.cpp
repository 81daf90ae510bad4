#include "storage/engine/pagemaps/UserFilePageMapManager.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>

#include "common/Error.h"
#include "storage/format/ResultCodes.h"

namespace pictavo {

namespace {
constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();
constexpr size_t kMaxCachedFiles = 100;

[[noreturn]] void Raise(const std::string& operation, const std::string& text) {
  throw Exception("TUserFilePageMapManager." + operation, text, ErrorKind::Damaged);
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return sum;
}
}  // namespace

TUserFilePageMapManager::TUserFilePageMapManager(TPageFileManager& pageFile, TFreeSpaceManager& freeSpace)
    : PageFile(pageFile), FreeSpace(freeSpace), EntriesPerMapPage(pageFile.PageDataSize() / kPageMapEntrySize) {}

int64_t TUserFilePageMapManager::PagesFor64(int64_t size) const {
  return size <= 0 ? 0 : (size - 1) / PageFile.PageDataSize() + 1;
}

int32_t TUserFilePageMapManager::PagesFor(int64_t size) const {
  return static_cast<int32_t>(std::min(PagesFor64(size), kMaxCount));
}

bool TUserFilePageMapManager::InFile(int64_t pageNo) const {
  return pageNo >= PageFile.Header.FirstManagedPageNo() && pageNo < PageFile.Header.FilePageCount();
}

void TUserFilePageMapManager::DropMaps(int32_t firstMapPageNo) {
  MapCache.erase(firstMapPageNo);
  PageCache.erase(firstMapPageNo);
}

void TUserFilePageMapManager::StartOverIfFull(int32_t keep) {
  if (MapCache.size() <= kMaxCachedFiles && PageCache.size() <= kMaxCachedFiles) return;
  auto keepMaps = MapCache.extract(keep);
  auto keepPages = PageCache.extract(keep);
  MapCache.clear();
  PageCache.clear();
  if (keepMaps) MapCache.insert(std::move(keepMaps));
  if (keepPages) PageCache.insert(std::move(keepPages));
}

// Reads the chain from disk. The entry and the map pages are outside input:
// the size bounds the number of pages read, and every page number must name a
// page of the file, each map page once.
void TUserFilePageMapManager::LoadMaps(const UserFileMapRecord& FileRec, TPageList& maps, TPageList& pages) {
  const int64_t n = PagesFor64(FileRec.Size);
  if (FileRec.Size < 0 || n >= PageFile.Header.FilePageCount()) Raise("GetMaps", "Invalid parameter FileRec.Size");
  const int64_t m = (n + EntriesPerMapPage - 1) / EntriesPerMapPage;
  int32_t page = FileRec.FirstMapPageNo;
  if (!InFile(page)) Raise("GetMaps", "Invalid page No in map chain.");
  if (m == 0) {
    maps.push_back(page);
    return;
  }
  pages.reserve(static_cast<size_t>(n));
  PageBuffer buffer;
  PageFile.AllocPageBuffer(buffer);
  std::unordered_set<int32_t> seen;
  const PageKind kind{ptPageMap, 0};  // map pages are never enciphered
  int64_t j = 0;
  for (int64_t k = 0; k < m; ++k) {
    if (!InFile(page) || !seen.insert(page).second) Raise("GetMaps", "Invalid page No in map chain.");
    if (!PageFile.ReadPage(buffer, page, -1, {}, false, &kind)) Raise("GetMaps", "Error on reading map page.");
    maps.push_back(page);
    for (int32_t i = 0; i < EntriesPerMapPage && j < n; ++i, ++j) {
      const int32_t entry = GetPageMapEntry(buffer.pData, i);
      if (!InFile(entry)) Raise("GetMaps", "Invalid data page No in map page, pageNo = " + std::to_string(page));
      pages.push_back(entry);
    }
    page = buffer.Header.NextPageNo;
    if (j < n && page == -1) Raise("GetMaps", "Invalid page No in map chain.");
  }
}

void TUserFilePageMapManager::GetMaps(const UserFileMapRecord& FileRec, TPageList*& UFPMMap, TPageList*& FilePageMap) {
  const int32_t key = FileRec.FirstMapPageNo;
  if (key == -1) Raise("GetMaps", "Invalid parameter FileRec.FirstMapPageNo");
  auto mi = MapCache.find(key);
  auto pi = PageCache.find(key);
  TPageList* maps = mi == MapCache.end() ? nullptr : mi->second.get();
  TPageList* pages = pi == PageCache.end() ? nullptr : pi->second.get();
  if (!maps) {
    StartOverIfFull(key);
    auto newMaps = std::make_unique<TPageList>();
    auto newPages = std::make_unique<TPageList>();
    LoadMaps(FileRec, *newMaps, *newPages);  // on an exception both lists go away
    maps = newMaps.get();
    pages = newPages.get();
    MapCache[key] = std::move(newMaps);
    PageCache[key] = std::move(newPages);
  }
  if (!maps) Raise("GetMaps", "Cannot find UFPM page map");
  if (!pages) Raise("GetMaps", "Cannot find user file page map");
  if (maps->empty() || (*maps)[0] != key) Raise("GetMaps", "UFPMMap.Items[0] <> FirstMapPageNo");
  UFPMMap = maps;
  FilePageMap = pages;
}

bool TUserFilePageMapManager::AppendPages(UserFileMapRecord& FileRec, int32_t PageCount, bool WriteEmpty) {
  if (PageCount <= 0) Raise("AppendPages", "PageCount <= 0.");
  TPageList* maps = nullptr;
  TPageList* pages = nullptr;
  size_t oldMapCount = 0;
  int32_t dirtyFirst = 0;
  int32_t dirtyCount = 0;
  if (FileRec.FirstMapPageNo == -1) {
    const int32_t m = (PageCount - 1) / EntriesPerMapPage + 1;
    auto newMaps = std::make_unique<TPageList>();
    if (!FreeSpace.GetPages(m, 1, *newMaps, false)) {
      LastError = ResultCode(FileResult::NoFreeSpace);
      return false;
    }
    FileRec.FirstMapPageNo = (*newMaps)[0];
    StartOverIfFull(FileRec.FirstMapPageNo);
    maps = newMaps.get();
    MapCache[FileRec.FirstMapPageNo] = std::move(newMaps);
    auto& slot = PageCache[FileRec.FirstMapPageNo];
    slot = std::make_unique<TPageList>();
    pages = slot.get();
    dirtyCount = m;
  } else {
    GetMaps(FileRec, maps, pages);
    oldMapCount = maps->size();
    const int64_t total = static_cast<int64_t>(pages->size()) + PageCount;
    const int64_t extra = (total + EntriesPerMapPage - 1) / EntriesPerMapPage - static_cast<int64_t>(maps->size());
    if (extra <= 0) {
      dirtyFirst = static_cast<int32_t>(maps->size()) - 1;
      dirtyCount = 1;
    } else {
      if (!FreeSpace.GetPages(static_cast<int32_t>(extra), maps->back() + 1, Scratch, false)) {
        LastError = ResultCode(FileResult::NoFreeSpace);
        return false;
      }
      maps->insert(maps->end(), Scratch.begin(), Scratch.end());
      dirtyFirst = static_cast<int32_t>(maps->size() - extra - 1);
      dirtyCount = static_cast<int32_t>(extra + 1);
    }
  }

  const int32_t start = pages->empty() ? 1 : pages->back() + 1;
  const bool uniform = static_cast<int64_t>(pages->size()) + PageCount > PageFile.Header.ExtentPageCount();
  if (!FreeSpace.GetPages(PageCount, start, Scratch, uniform)) {
    // The map pages just taken were never written: give them back, or a
    // later append would fill them while the chain on disk still ends before
    // them (a broken map once the file is reopened).
    TPageList taken(maps->begin() + static_cast<std::ptrdiff_t>(oldMapCount), maps->end());
    maps->resize(oldMapCount);
    if (oldMapCount == 0) {
      DropMaps(FileRec.FirstMapPageNo);
      FileRec.FirstMapPageNo = -1;
    }
    if (!taken.empty()) FreeSpace.FreePages(taken);
    LastError = ResultCode(FileResult::NoFreeSpace);
    return false;
  }
  const size_t oldPageCount = pages->size();
  pages->insert(pages->end(), Scratch.begin(), Scratch.end());
  // A map or zero page that was not written must not pass for success: the
  // caller would record the new size over a map on disk that lacks the new
  // pages, or over pages that still hold another file's old bytes. The cached
  // lists no longer match the disk then, so they are dropped and read again
  // with the size the entry records. No entry counts the pages taken here,
  // and readers follow a map only as far as the size reaches, so they go
  // back to the free space (a full disk keeps no page owned by nothing).
  bool written = WriteMapPages(dirtyFirst, dirtyCount, *pages, *maps);
  if (written && WriteEmpty) {
    PageBuffer empty;
    PageFile.AllocPageBuffer(empty);
    empty.Header.PageType = ptUserData;
    for (int32_t p : Scratch) {  // unenciphered zeros leave the buffer as it is
      if (!PageFile.WritePage(empty, p, -1)) {
        written = false;
        break;
      }
    }
  }
  if (!written) {
    LastError = PageFile.LastError;
    TPageList taken(pages->begin() + static_cast<std::ptrdiff_t>(oldPageCount), pages->end());
    taken.insert(taken.end(), maps->begin() + static_cast<std::ptrdiff_t>(oldMapCount), maps->end());
    DropMaps(FileRec.FirstMapPageNo);
    if (oldMapCount == 0) FileRec.FirstMapPageNo = -1;
    try {
      FreeSpace.FreePages(taken);
    } catch (const std::exception&) {
      // Still taken, and owned by nothing: lost until a repair, never shared.
    }
    return false;
  }
  return true;
}

bool TUserFilePageMapManager::WriteMapPages(int32_t first, int32_t count, const TPageList& FilePageMap,
                                            const TPageList& UFPMMap) {
  PageBuffer buffer;
  PageFile.AllocPageBuffer(buffer);
  buffer.Header.PageType = ptPageMap;
  const auto mapCount = static_cast<int64_t>(UFPMMap.size());
  for (int64_t i = std::max(first, 0); i < static_cast<int64_t>(first) + count && i < mapCount; ++i) {
    buffer.Header.NextPageNo = i + 1 < mapCount ? UFPMMap[static_cast<size_t>(i + 1)] : -1;
    const int64_t from = i * EntriesPerMapPage;
    const auto k = static_cast<int32_t>(
        std::clamp<int64_t>(static_cast<int64_t>(FilePageMap.size()) - from, 0, EntriesPerMapPage));
    for (int32_t e = 0; e < k; ++e) PutPageMapEntry(buffer.pData, e, FilePageMap[static_cast<size_t>(from + e)]);
    std::memset(buffer.pData + kPageMapEntrySize * static_cast<size_t>(k), 0,
                kPageMapEntrySize * static_cast<size_t>(EntriesPerMapPage - k));
    if (!PageFile.WritePage(buffer, UFPMMap[static_cast<size_t>(i)], -1)) return false;
  }
  return true;
}

// The kept map is written before anything is freed: when that write fails,
// the pages stay allocated (lost until check finds them) rather than free
// while a map page on disk still names them.
bool TUserFilePageMapManager::DeletePagesFromEOF(UserFileMapRecord& FileRec, int32_t PageCount) {
  if (FileRec.FirstMapPageNo == -1) Raise("DeletePagesFromEOF", "File map not exists.");
  if (PageCount <= 0) return true;
  TPageList* maps = nullptr;
  TPageList* pages = nullptr;
  GetMaps(FileRec, maps, pages);
  const int64_t remaining = std::max<int64_t>(0, static_cast<int64_t>(pages->size()) - PageCount);
  const int64_t keep = remaining / EntriesPerMapPage + (remaining % EntriesPerMapPage > 0 ? 1 : 0);
  TPageList released;
  if (keep < static_cast<int64_t>(maps->size())) released.insert(released.end(), maps->begin() + keep, maps->end());
  released.insert(released.end(), pages->begin() + remaining, pages->end());
  const int32_t first = FileRec.FirstMapPageNo;
  if (keep <= 0) {
    DropMaps(first);
    FileRec.FirstMapPageNo = -1;
  } else {
    maps->resize(static_cast<size_t>(keep));
    pages->resize(static_cast<size_t>(remaining));
    // Readers take only as many entries as the file's size needs; the last
    // kept map page is cut so that a later growth starts from a clean chain.
    if (!WriteMapPages(static_cast<int32_t>(keep - 1), 1, *pages, *maps)) {
      LastError = PageFile.LastError;
      DropMaps(first);  // reloaded from disk when next needed
      return false;
    }
  }
  FreeSpace.FreePages(released);
  return true;
}

bool TUserFilePageMapManager::TrimToSize(UserFileMapRecord& FileRec, int64_t size) {
  if (FileRec.FirstMapPageNo == -1) return true;
  TPageList* maps = nullptr;
  TPageList* pages = nullptr;
  GetMaps(FileRec, maps, pages);
  const auto have = static_cast<int64_t>(pages->size());
  const int64_t need = PagesFor64(size);
  if (have <= need) return true;
  return DeletePagesFromEOF(FileRec, static_cast<int32_t>(have - need));
}

bool TUserFilePageMapManager::ResizeMap(UserFileMapRecord& FileRec, bool WriteEmpty, int64_t NewSize) {
  const int64_t need = PagesFor64(NewSize);
  if (FileRec.FirstMapPageNo == -1) {
    if (need == 0) return true;
    if (need > kMaxCount) {
      LastError = ResultCode(FileResult::NoFreeSpace);
      return false;
    }
    return AppendPages(FileRec, static_cast<int32_t>(need), WriteEmpty);
  }
  TPageList* maps = nullptr;
  TPageList* pages = nullptr;
  GetMaps(FileRec, maps, pages);
  const auto have = static_cast<int64_t>(pages->size());
  if (NewSize > FileRec.Size) {
    const int64_t extra = need - have;
    if (extra <= 0) return true;
    if (extra > kMaxCount) {
      LastError = ResultCode(FileResult::NoFreeSpace);
      return false;
    }
    return AppendPages(FileRec, static_cast<int32_t>(extra), WriteEmpty);
  }
  if (NewSize < FileRec.Size && have > need) return DeletePagesFromEOF(FileRec, static_cast<int32_t>(have - need));
  return true;
}

bool TUserFilePageMapManager::GetFilePages(UserFileMapRecord& FileRec, bool ForWrite, TPageList& list, int64_t Count,
                                           int64_t Position) {
  bool result = true;
  const int64_t end = SaturatingAdd(Position, Count);
  if (FileRec.FirstMapPageNo == -1 && ForWrite) result = ResizeMap(FileRec, true, end);
  if (result && end > FileRec.Size && ForWrite) result = ResizeMap(FileRec, true, end);
  if (!result) return false;
  list.clear();
  if (FileRec.FirstMapPageNo == -1) return true;
  // Fetched only now: growing the map may have emptied the caches, which
  // would leave lists fetched earlier dangling.
  TPageList* maps = nullptr;
  TPageList* pages = nullptr;
  GetMaps(FileRec, maps, pages);
  if (Position < 0) return true;  // no page lies before the file's first byte
  const int64_t first = Position / PageFile.PageDataSize();
  const int64_t last = end / PageFile.PageDataSize();
  for (int64_t i = first; i <= last && i < static_cast<int64_t>(pages->size()); ++i)
    list.push_back((*pages)[static_cast<size_t>(i)]);
  return result;
}

}  // namespace pictavo
