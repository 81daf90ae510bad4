// Page maps of stored files. Byte P of a stored file lies in data page
// FilePageMap[P div PageDataSize] at offset P mod PageDataSize of its data
// area; a file of Size bytes owns PagesFor(Size) data pages, listed in a chain
// of map pages that starts at its directory entry's FirstMapPageNo (-1 when it
// owns no pages).
//
// Map page (PageType 5, EncryptionType 0, ChecksumType 0, never enciphered):
//   header   NextPageNo = the file's next map page, -1 on the last
//   data     EntriesPerMapPage = PageDataSize div 4 (1016) signed 32-bit
//            little-endian page numbers at offset 4 * i
// Map page k of the chain holds the file's data pages k * 1016 .. k * 1016 +
// 1015 in file order; only the first PagesFor(Size) entries of the chain are
// meaningful (the rest of the last page is written as zeros and never read).
//
// Both lists of a file (UFPMMap: its map pages in chain order, element 0 is
// FirstMapPageNo; FilePageMap: its data pages in file order) are cached per
// FirstMapPageNo. The cache is the only record of pages a file has just been
// given while its directory entry does not count them yet (the caller writes
// the new size after the pages are filled): reloading such a map from disk
// with the entry's older size would forget them, and the next growth would
// write other pages over their map entries, losing them for good. So a cache
// that holds more than 100 files starts over only where nothing is forgotten:
// when a map must be loaded from disk or a new map begins, and then it keeps
// the file being worked on. Every file left in it at that point has its size
// recorded (a write that stops short trims the map back to the size it
// records, TrimToSize). Lists handed out stay valid until the cache starts
// over or the file's map is dropped.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "common/LittleEndian.h"
#include "storage/engine/freespace/FreeSpaceManager.h"
#include "storage/engine/pages/PageFileManager.h"

namespace pictavo {

// Entry i of a map page's data area: a data page number.
constexpr int32_t kPageMapEntrySize = 4;
inline int32_t GetPageMapEntry(const uint8_t* data, int64_t i) {
  return le::GetI32(data + kPageMapEntrySize * static_cast<size_t>(i));
}
inline void PutPageMapEntry(uint8_t* data, int64_t i, int32_t pageNo) {
  le::PutI32(data + kPageMapEntrySize * static_cast<size_t>(i), pageNo);
}

// The two fields of a stored file's directory entry that its page map depends
// on. The operations read both and may set FirstMapPageNo; the caller writes
// the entry back.
struct UserFileMapRecord {
  int32_t FirstMapPageNo = -1;
  int64_t Size = 0;
};

class TUserFilePageMapManager {
public:
  using TPageList = std::vector<int32_t>;

  TUserFilePageMapManager(TPageFileManager& pageFile, TFreeSpaceManager& freeSpace);
  TUserFilePageMapManager(const TUserFilePageMapManager&) = delete;
  TUserFilePageMapManager& operator=(const TUserFilePageMapManager&) = delete;

  // ceil(size / PageDataSize); 0 for sizes of 0 or less, at most INT32_MAX.
  int32_t PagesFor(int64_t size) const;
  // The file's lists, from the caches or from disk; they belong to the caches.
  void GetMaps(const UserFileMapRecord& FileRec, TPageList*& UFPMMap, TPageList*& FilePageMap);
  bool AppendPages(UserFileMapRecord& FileRec, int32_t PageCount, bool WriteEmpty);
  bool DeletePagesFromEOF(UserFileMapRecord& FileRec, int32_t PageCount);
  // False (LastError: the page file's code) when a map page cannot be written.
  bool WriteMapPages(int32_t first, int32_t count, const TPageList& FilePageMap, const TPageList& UFPMMap);
  bool ResizeMap(UserFileMapRecord& FileRec, bool WriteEmpty, int64_t NewSize);
  // After a write that stopped short: frees the pages of the map past those
  // that `size` needs (the map reaches further than the size recorded). The
  // caller has written the entry with that size first; with size 0 it has
  // also cleared the entry's FirstMapPageNo, which this sets to -1.
  bool TrimToSize(UserFileMapRecord& FileRec, int64_t size);
  // Empties list and fills it with the data pages that cover Count bytes from
  // Position; with ForWrite the map first grows to reach that far.
  bool GetFilePages(UserFileMapRecord& FileRec, bool ForWrite, TPageList& list, int64_t Count, int64_t Position);

  TPageFileManager& PageFile;
  int32_t LastError = 0;
  TFreeSpaceManager& FreeSpace;
  std::map<int32_t, std::unique_ptr<TPageList>> MapCache;
  std::map<int32_t, std::unique_ptr<TPageList>> PageCache;
  int32_t EntriesPerMapPage;
  TPageList Scratch;

private:
  int64_t PagesFor64(int64_t size) const;
  void LoadMaps(const UserFileMapRecord& FileRec, TPageList& maps, TPageList& pages);
  bool InFile(int64_t pageNo) const;
  void DropMaps(int32_t firstMapPageNo);
  // Empties the cache, all but keep's lists, once it holds more than 100 files.
  void StartOverIfFull(int32_t keep);
};

}  // namespace pictavo
