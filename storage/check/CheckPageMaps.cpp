// The page map of each stored file: a chain of map pages (NextPageNo, -1 at
// its end) whose 4-byte entries name the file's data pages in order, as many
// as its size needs and no more.
#include <algorithm>

#include "storage/check/CheckContext.h"
#include "storage/engine/pagemaps/UserFilePageMapManager.h"
#include "storage/engine/pages/PageHeader.h"

namespace pictavo::check {

namespace {
void Incomplete(CheckContext& c, int32_t file) {
  c.Files[static_cast<size_t>(file)].Complete = false;
  c.Complete = false;
}
}  // namespace

void WalkPageMap(CheckContext& c, int32_t n) {
  const TDIRItem& e = c.Entries[static_cast<size_t>(n)];
  const int32_t perMap = c.DataSize / kPageMapEntrySize;
  // Rounds up: 2500 bytes at 1000 a page need 3 pages.
  const int64_t need = (e.Size + c.DataSize - 1) / c.DataSize;
  if (need > c.FilePages) {
    c.Problem(c.Label(n) + ": " + Num(e.Size) + " bytes need more pages than the storage has");
    c.Complete = false;
    return;
  }
  const int32_t file = static_cast<int32_t>(c.Files.size());
  // The entry goes in before any page is read, since MarkBad reaches it through the index the two
  // owners carry.
  c.Files.push_back({n, std::string(e.Name()), {}, true});
  const int32_t mapOwner = c.NewOwner("the page map of " + c.Label(n), ptPageMap, file);
  const int32_t dataOwner = c.NewOwner("the data of " + c.Label(n), ptUserData, file);
  const int64_t mapPages = (need + perMap - 1) / perMap;
  std::unordered_set<int32_t> seen;
  int32_t pageNo = e.FirstMapPageNo;
  // An empty file may still have a first map page; it is claimed here but not read.
  if (mapPages == 0) c.Own(pageNo, mapOwner);
  for (int64_t k = 0; k < mapPages; ++k) {
    // The test for -1 comes first, so a chain that ends early is not also reported by Own as
    // naming a page outside the file.
    if (pageNo == -1 || !seen.insert(pageNo).second || !c.Own(pageNo, mapOwner)) {
      c.Problem("the page map of " + c.Label(n) + " ends after " + Num(k) + " of " + Num(mapPages) + " pages");
      return Incomplete(c, file);
    }
    PageBuffer page;
    c.Pf.AllocPageBuffer(page);
    if (!c.Read(page, pageNo, -1, true)) return Incomplete(c, file);
    // The last map page is used only in part: 600 data pages at 250 entries a map page give 250,
    // 250 and 100.
    const int64_t entries = std::min<int64_t>(perMap, need - k * perMap);
    for (int64_t j = 0; j < entries; ++j) {
      const int32_t data = GetPageMapEntry(page.pData, j);
      if (c.Own(data, dataOwner))
        c.Files[static_cast<size_t>(file)].Pages.push_back(data);
      else
        c.Files[static_cast<size_t>(file)].Complete = false;
    }
    if (k == mapPages - 1 && page.Header.NextPageNo != -1)
      c.Problem("the page map of " + c.Label(n) + " goes on past its last page (next page " +
                Num(page.Header.NextPageNo) + ")");
    pageNo = page.Header.NextPageNo;
  }
}

}  // namespace pictavo::check
