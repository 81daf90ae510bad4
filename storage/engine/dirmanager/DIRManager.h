// The directory of one open storage file: the chain of directory pages (seven
// 512-byte entries in the data area of each 4096-byte page, PageType 1),
// loaded whole into a TDIRArray, with open counts per entry.
//
// Invariants (between calls):
// - DirPages lists the StorageHeader's DirPageCount pages in chain order,
//   starting at DirFirstPageNo; each page's NextPageNo names the next, the
//   last one -1;
// - DirArray holds DirItemCount entries; entry n lies on page
//   DirPages[n div ItemsPerPage] in slot n mod ItemsPerPage, and memory and
//   page agree: every change rewrites the entry's page at once;
// - WriteItems changes several entries of one page with one page write, and
//   when that write fails it leaves memory as the page on disk reads (or, if
//   it cannot be read, as before the call): a caller that must know what the
//   disk holds after a failure (a replacement) can read it from memory;
// - OpenCounts has one count per entry; it lives in memory only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/engine/arrays/TIntegerArray.h"
#include "storage/engine/directory/TDIRArray.h"

namespace pictavo {

class TPageFileManager;
class TFreeSpaceManager;

class TDIRManager {
public:
  TDIRManager(TPageFileManager& pageFile, TFreeSpaceManager& freeSpace);
  TDIRManager(const TDIRManager&) = delete;
  TDIRManager& operator=(const TDIRManager&) = delete;

  void Load();
  bool AddItem(const TDIRItem& entry);
  TDIRItem ReadItem(int32_t itemNo) const { return DirArray->ReadItem(itemNo); }
  void WriteItem(int32_t itemNo, const TDIRItem& entry);
  // Writes entries that lie on one directory page with one page write. On a
  // failed write memory is set back as the invariants above say, then the
  // exception passes on. Raises without writing when they are not on one page.
  void WriteItems(const std::vector<std::pair<int32_t, TDIRItem>>& entries);
  // The directory page index (in chain order) that holds an entry.
  int32_t PageIndexOf(int32_t itemNo) const { return itemNo / ItemsPerPage; }
  int32_t FindPath(std::string_view path) const { return DirArray->FindPath(path, CurrentDirIndex); }
  // The new entry's number, or FileResult::NotFound; when the directory could not grow,
  // LastError is FileResult::NoFreeSpace. attributes and noOpen are those of the entry
  // as first written (a folder is made in that one write, never as a file
  // first).
  int32_t CreateItem(const std::string& path, const std::string& password, const std::string& question,
                     const std::string& answer, uint32_t attributes = 0, uint8_t noOpen = 0);
  // Raises the entry's open count; a writable storage records the access
  // time in the entry unless recordAccess is false.
  int32_t OpenItem(const std::string& path, const std::string& password, std::string& key, bool recordAccess = true);
  void ReleaseItem(int32_t itemNo);
  int32_t OpenCount(int32_t itemNo) const;
  bool CheckItemPassword(const std::string& path, const std::string& password) const;
  // True when a password of the entry can be checked for certain: it has none,
  // or a key check (entries made before key checks have only the record's
  // 16-bit checksum, which about one wrong password in 65,536 passes).
  bool ItemKeyCertain(const std::string& path) const;
  int32_t FindFirst(std::string_view pattern, int32_t attr, TSearchRec& rec);
  int32_t FindNext(TSearchRec& rec) { return DirArray->FindNext(rec); }
  void FindClose(TSearchRec& rec) { DirArray->FindClose(rec); }

  int32_t ItemCount() const { return DirArray->ItemCount(); }

  TFreeSpaceManager& FreeSpace;
  TIntegerArray DirPages{0, 10, 100};
  int32_t ItemsPerPage;
  int32_t PageBytes;
  TPageFileManager& PageFile;
  std::unique_ptr<TDIRArray> DirArray;
  TIntegerArray OpenCounts{0, 10, 100};
  int32_t LastError = 0;
  std::string CurrentDir = "\\";
  int32_t CurrentDirIndex = -1;

private:
  void AppendPage();
  void WritePageOf(int32_t itemNo, bool freshHeader, const char* operation);
  void SetEntry(int32_t itemNo, const TDIRItem& entry);
};

}  // namespace pictavo
