// The directory: its chain of pages as the storage header describes it, and
// the entries on them (names, parents, page maps of the files).
#include <algorithm>
#include <set>
#include <utility>

#include "common/Error.h"
#include "storage/check/CheckContext.h"
#include "storage/check/Leftovers.h"
#include "storage/engine/pages/PageHeader.h"
#include "storage/engine/platform/EnginePlatform.h"

namespace pictavo::check {

namespace {
// Slot s of the page becomes entry first + s: with 10 entries a page, slot 3 of the third page is
// entry 23. The size test drops slots past the item count, which the last page may have. Entries
// of a page that never gets here keep Known false, so Live refuses them.
void TakeEntries(CheckContext& c, const uint8_t* data, int32_t first, int32_t count) {
  for (int32_t s = 0; s < count && static_cast<size_t>(first + s) < c.Entries.size(); ++s) {
    c.Entries[static_cast<size_t>(first + s)] = TDIRItem::Decode(data + static_cast<size_t>(s) * TDIRItem::kSize);
    c.Known[static_cast<size_t>(first + s)] = true;
  }
}

void CheckParent(CheckContext& c, int32_t n) {
  const int32_t parent = c.Entries[static_cast<size_t>(n)].ParentID;
  if (parent == -1) return;
  if (!c.Live(parent) || (c.Entries[static_cast<size_t>(parent)].Attributes & kAttrFolder) == 0) {
    c.Problem(c.Label(n) + ": its parent " + Num(parent) + " is not a folder");
    return;
  }
  int32_t up = parent;
  // Folders that contain each other never reach -1. A walk of more steps than there are entries
  // must have repeated one, so the limit ends it. Live is asked at each hop because it also bounds
  // the index used below.
  for (size_t steps = 0; up != -1; ++steps) {
    if (!c.Live(up) || steps > c.Entries.size()) {
      c.Problem(c.Label(n) + ": its folders do not lead to the root");
      return;
    }
    up = c.Entries[static_cast<size_t>(up)].ParentID;
  }
}
}  // namespace

std::string CheckContext::Label(int32_t n) const {
  return "entry " + Num(n) + " " + QuotedName(std::string(Entries[static_cast<size_t>(n)].Name()));
}

void WalkDirectory(CheckContext& c) {
  const StorageHeader& h = c.Pf.Header;
  const int32_t perPage = c.DataSize / static_cast<int32_t>(TDIRItem::kSize);
  const int32_t pages = h.DirPageCount();
  const int32_t items = h.DirItemCount();
  // The item count has to end on the last page: with 10 entries a page and 3 pages, 21 to 30 items
  // pass, while 20 would leave the third page empty and 31 would need a fourth.
  if (pages < 0 || items < 0 || static_cast<int64_t>(items) > static_cast<int64_t>(pages) * perPage ||
      (pages > 0 && items <= static_cast<int64_t>(pages - 1) * perPage)) {
    c.Problem("storage header: " + Num(items) + " directory entries do not fit " + Num(pages) + " directory pages");
    c.Complete = false;
    // A wrong item count alone does not end the walk: if the file could hold that many pages, the
    // chain is still followed for the entries it gives.
    if (pages < 0 || pages > c.FilePages) return;
  }
  // Bounds the allocation by what the pages can hold: 50 items claimed over 3 pages of 10 give 30
  // entries, a negative count gives none.
  c.Entries.assign(static_cast<size_t>(std::clamp<int64_t>(items, 0, static_cast<int64_t>(pages) * perPage)), {});
  c.Known.assign(c.Entries.size(), false);
  const int32_t owner = c.NewOwner("the directory", ptDirectory);
  std::unordered_set<int32_t> seen;
  int32_t pageNo = h.DirFirstPageNo();
  for (int32_t i = 0; i < pages; ++i) {
    if (!seen.insert(pageNo).second) {
      c.Problem("the directory chain comes back to page " + Num(pageNo));
      c.Complete = false;
      return;
    }
    if (!c.Own(pageNo, owner)) {
      c.Complete = false;
      return;
    }
    PageBuffer page;
    c.Pf.AllocPageBuffer(page);
    bool headerRead = false;
    if (c.Read(page, pageNo, perPage * static_cast<int32_t>(TDIRItem::kSize), false, &headerRead))
      TakeEntries(c, page.pData, i * perPage, perPage);
    else
      c.Complete = false;
    // A page whose data failed may still have given its header, whose link leads on to the later
    // pages. As i advances all the same, their entries keep their numbers.
    if (!headerRead) return;
    if (i == pages - 1 && page.Header.NextPageNo != -1)
      c.Problem("the last directory page " + Num(pageNo) + " does not end the chain (next page " +
                Num(page.Header.NextPageNo) + ")");
    pageNo = page.Header.NextPageNo;
  }
}

void CheckEntries(CheckContext& c) {
  std::set<std::pair<int32_t, std::string>> names;
  // Filled for the whole directory before the loop below reports anything, since Problem looks up
  // here whether the entry it is given is a temporary one.
  c.Temporaries.assign(c.Entries.size(), false);
  for (int32_t n = 0; n < static_cast<int32_t>(c.Entries.size()); ++n)
    c.Temporaries[static_cast<size_t>(n)] = c.Live(n) && IsLeftoverTemporary(c.Entries[static_cast<size_t>(n)]);
  // Resets Subject on the way out, by an exception too, so that later findings about the storage
  // are not put down to the last entry.
  struct SubjectScope {
    CheckContext& c;
    ~SubjectScope() { c.Subject = -1; }
  } scope{c};
  for (int32_t n = 0; n < static_cast<int32_t>(c.Entries.size()); ++n) {
    if (!c.Live(n)) continue;
    c.Subject = n;
    const TDIRItem& e = c.Entries[static_cast<size_t>(n)];
    if (c.Temporaries[static_cast<size_t>(n)])
      c.Problem(TFindingKind::Temporary, c.Label(n) + ": a temporary entry that an interrupted add left", n);
    const std::string name(e.Name());
    // The second byte of a double-byte character may be 0x5C: only a
    // separator of its own makes a name invalid.
    const CodePage& codePage = c.Pf.Environment().NameCodePage();
    if (name.empty() || codePage.FindSeparator(name) != std::string::npos) c.Problem(c.Label(n) + ": invalid name");
    CheckParent(c, n);
    // Files and folders share one set, keyed by parent and name key; the finding goes to the later
    // entry of a pair.
    if (!names.emplace(e.ParentID, NameKey(codePage, name)).second)
      c.Problem(c.Label(n) + ": another entry of its folder has the same name");
    if (e.Size < 0) c.Problem(c.Label(n) + ": negative size " + Num(e.Size));
    if ((e.Attributes & kAttrFolder) != 0) {
      ++c.Summary.Folders;
      if (e.FirstMapPageNo != -1) c.Problem(c.Label(n) + ": a folder that owns pages");
      continue;
    }
    ++c.Summary.Files;
    if (e.Size > 0 && e.FirstMapPageNo == -1) c.Problem(c.Label(n) + ": " + Num(e.Size) + " bytes but no pages");
    if (e.FirstMapPageNo != -1) WalkPageMap(c, n);
  }
}

}  // namespace pictavo::check
