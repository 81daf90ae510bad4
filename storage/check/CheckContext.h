// What the sections of the storage check share: the geometry read from the
// storage header, who owns each page, the bitmaps and directory entries as
// read, and the problems found so far. Each section (CheckGeometry.cpp,
// CheckBitmaps.cpp, CheckDirectory.cpp, CheckPageMaps.cpp, CheckBlocks.cpp)
// reads and adds to it; StorageCheck.cpp runs them in order.
//
// Invariants the check relies on: nothing read from the file sizes an
// allocation or a loop before it is bounded by the file itself (page numbers
// by FilePageCount and the container's length, chains by a seen-set, counts
// by what the pages can hold).
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "storage/check/StorageCheck.h"
#include "storage/engine/directory/TDIRItem.h"
#include "storage/engine/freespace/FreeSpaceGeometry.h"
#include "storage/engine/pages/PageFileManager.h"

namespace pictavo::check {

std::string Num(int64_t n);

// Who owns a page, and the page type its pages must carry.
struct Owner {
  std::string Name;
  uint8_t PageType;
  int32_t File;  // index into Files, -1 for the storage's own structures
};

// One stored file's page map as walked.
struct StoredFile {
  int32_t Entry;
  std::string Name;
  std::vector<int32_t> Pages;
  bool Complete = true;
};

class CheckContext {
public:
  CheckContext(TPageFileManager& pageFile, CheckSummary& summary, const std::string& filePassword,
                const TCheckProgress& progress)
      : Pf(pageFile), Summary(summary), FilePassword(filePassword), Progress(progress) {}

  // A finding about the entry being examined (Subject), or the storage.
  void Problem(const std::string& text) { Problem(TFindingKind::Damage, text, Subject); }
  void Problem(TFindingKind kind, const std::string& text, int32_t entry = -1);
  void Problem(CheckFinding finding);
  // The entry that a page's owner belongs to, -1 for the storage's own structures.
  int32_t EntryOf(const Owner& owner) const {
    return owner.File >= 0 ? Files[static_cast<size_t>(owner.File)].Entry : -1;
  }
  void Report(const std::string& stage, double fraction) const {
    if (Progress) Progress(stage, fraction);
  }

  // --- ownership and page reads (CheckGeometry.cpp) ---
  int32_t NewOwner(std::string name, uint8_t type, int32_t file = -1);
  bool InFile(int64_t page) const { return page >= FirstManaged && page < FilePages; }
  // False when the page is outside the file's pages (reported).
  bool Own(int64_t page, int32_t owner);
  // Reads a page and checks its checksum and type; a failure is reported.
  // headerRead tells whether at least the page header could be read.
  bool Read(PageBuffer& page, int32_t pageNo, int32_t dataSize, bool raw, bool* headerRead = nullptr);
  void MarkBad(const Owner& owner);
  // Whether a page that could not be read lies where the storage has no
  // bytes (a lost part, or past the end); part: the lost part's index, -1
  // for none.
  bool PageLost(int32_t pageNo, int64_t& part) const;

  // --- bitmaps as read (CheckBitmaps.cpp) ---
  static bool Bit(const std::vector<uint8_t>& bits, int64_t i, bool beyond) {
    const auto byte = static_cast<size_t>(i / 8);
    return byte < bits.size() ? ((bits[byte] >> (i % 8)) & 1) != 0 : beyond;
  }
  bool PageFree(int64_t page) const { return Bit(PFS, page - FirstManaged, true); }

  // --- entries as read (CheckDirectory.cpp) ---
  bool Live(int64_t n) const {
    return n >= 0 && n < static_cast<int64_t>(Entries.size()) && Known[static_cast<size_t>(n)] &&
           !Entries[static_cast<size_t>(n)].IsDeleted();
  }
  std::string Label(int32_t n) const;

  TPageFileManager& Pf;
  CheckSummary& Summary;
  const std::string& FilePassword;
  const TCheckProgress& Progress;
  std::vector<std::string> Problems;
  int32_t Subject = -1;  // the entry whose problems are being found, -1 for none
  std::vector<bool> Temporaries;  // per entry: a leftover temporary entry

  int32_t PageSize = 0, DataSize = 0, ExtentPages = 0, FirstManaged = 0, FilePages = 0, ExtentCount = 0;
  FreeSpaceGeometry Space;
  std::vector<uint8_t> PFS, GAM, SGAM;
  bool BitmapsOk = true;
  bool Complete = true;  // every structure walked to its end

  std::vector<Owner> Owners;
  std::unordered_map<int32_t, int32_t> OwnerOf;  // page -> owner
  std::unordered_set<int32_t> ReadPages;         // pages already read and checked
  std::vector<TDIRItem> Entries;
  std::vector<bool> Known;  // entries whose directory page could be read
  std::vector<StoredFile> Files;
  // Pages of stored files that lie in lost parts: (part, file) -> count.
  std::map<std::pair<int64_t, int32_t>, int64_t> LostPages;
};

// The sections, in the order they run. CheckGeometry returns false when the
// header's geometry is impossible: nothing else can then be trusted.
bool CheckGeometry(CheckContext& c);
void LoadBitmaps(CheckContext& c);
void WalkDirectory(CheckContext& c);
void CheckEntries(CheckContext& c);
void WalkPageMap(CheckContext& c, int32_t entryNo);
void CheckOwnedPages(CheckContext& c);
void CheckExtents(CheckContext& c);
void FindUnowned(CheckContext& c);
void CheckCompressedFiles(CheckContext& c);
// The stored files that lose pages with a lost part, one finding per part
// and file.
void NameLostFiles(CheckContext& c);

}  // namespace pictavo::check
