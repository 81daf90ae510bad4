// The free-space bitmaps: PFS (a bit per page, 1 free), GAM (a bit per
// extent, 1 free) and SGAM (a bit per extent, 1 mixed) read as stored, and
// checked against the pages that the other sections found owned.
#include <algorithm>

#include "storage/check/CheckContext.h"
#include "storage/engine/pages/PageHeader.h"

namespace pictavo::check {

namespace {
void LoadBitmap(CheckContext& c, int64_t pageNo, int32_t owner, int32_t bytes, std::vector<uint8_t>& bits) {
  PageBuffer page;
  c.Pf.AllocPageBuffer(page);
  if (!c.Own(pageNo, owner) || !c.Read(page, static_cast<int32_t>(pageNo), bytes, true)) {
    c.BitmapsOk = false;
    bits.resize(bits.size() + static_cast<size_t>(bytes), 0);
    return;
  }
  bits.insert(bits.end(), page.pData, page.pData + bytes);
}

// Bits past the last extent describe extents to come: PFS and GAM free,
// SGAM clear. Growing the file trusts them.
void BeyondLastExtent(CheckContext& c) {
  for (int64_t r = int64_t{c.ExtentCount} * c.ExtentPages; r < static_cast<int64_t>(c.PFS.size()) * 8; ++r)
    if (!c.Bit(c.PFS, r, true))
      return c.Problem("PFS bitmap: page " + Num(c.FirstManaged + r) + " past the last extent is marked used");
  for (int64_t e = c.ExtentCount; e < static_cast<int64_t>(c.GAM.size()) * 8; ++e)
    if (!c.Bit(c.GAM, e, true) || c.Bit(c.SGAM, e, false))
      return c.Problem("GAM/SGAM bitmaps: extent " + Num(e) + " past the last extent is not marked free");
}
}  // namespace

void LoadBitmaps(CheckContext& c) {
  const int32_t pfsOwner = c.NewOwner("the PFS bitmap", ptPFS);
  const int32_t gamOwner = c.NewOwner("the GAM bitmap", ptGAM);
  const int32_t sgamOwner = c.NewOwner("the SGAM bitmap", ptSGAM);
  for (int32_t k = 0; k < c.Pf.Header.PFSPageCount(); ++k)
    LoadBitmap(c, c.Space.PFSPageNo(k), pfsOwner, c.Space.PFSPageBytes, c.PFS);
  for (int32_t k = 0; k < c.Pf.Header.GAMPageCount(); ++k) {
    LoadBitmap(c, c.Space.GAMPageNo(k), gamOwner, c.Space.GAMPageBytes, c.GAM);
    LoadBitmap(c, c.Space.SGAMPageNo(k), sgamOwner, c.Space.GAMPageBytes, c.SGAM);
  }
}

// Every owned page read (those no other section read yet) and marked used.
void CheckOwnedPages(CheckContext& c) {
  std::vector<int32_t> pages;
  pages.reserve(c.OwnerOf.size());
  for (const auto& [page, owner] : c.OwnerOf) pages.push_back(page);
  std::sort(pages.begin(), pages.end());
  c.Summary.PagesInUse = static_cast<int64_t>(pages.size());
  const std::string stage = "checking pages";
  c.Report(stage, 0);
  PageBuffer page;
  c.Pf.AllocPageBuffer(page);
  for (size_t i = 0; i < pages.size(); ++i) {
    const int32_t p = pages[i];
    if (c.ReadPages.count(p) == 0) c.Read(page, p, -1, true);
    if (c.BitmapsOk && c.PageFree(p))
      c.Problem(TFindingKind::Damage,
                "page " + Num(p) + " (" + c.Owners[c.OwnerOf.at(p)].Name + ") is marked free in the PFS bitmap",
                c.EntryOf(c.Owners[c.OwnerOf.at(p)]));
    c.Report(stage, static_cast<double>(i + 1) / static_cast<double>(pages.size()));
  }
}

void CheckExtents(CheckContext& c) {
  if (!c.BitmapsOk) return;
  for (int32_t e = 0; e < c.ExtentCount; ++e) {
    const int64_t first = c.Space.ExtentFirstPage(e, c.FirstManaged);
    int32_t used = 0;
    for (int32_t s = 0; s < c.ExtentPages; ++s) used += c.PageFree(first + s) ? 0 : 1;
    const bool gam = c.Bit(c.GAM, e, true), sgam = c.Bit(c.SGAM, e, false);
    const std::string label = "extent " + Num(e) + " (pages " + Num(first) + " to " +
                              Num(c.Space.ExtentFirstPage(e + 1, c.FirstManaged) - 1) + ")";
    if (gam && sgam)
      c.Problem(TFindingKind::Extent, label + " is marked both free (GAM) and mixed (SGAM)");
    else if (gam && used > 0)
      c.Problem(TFindingKind::Extent, label + " is marked free in the GAM bitmap but has " + Num(used) + " pages in use");
    else if (sgam && used == c.ExtentPages)
      c.Problem(TFindingKind::Extent, label + " is marked mixed in the SGAM bitmap but has no free page");
    else if (!gam && used == 0)
      c.Problem(TFindingKind::Extent, label + " has no page in use but is not marked free in the GAM bitmap");
  }
  BeyondLastExtent(c);
}

// Used pages that nothing owns, reported as runs. Only meaningful when every
// structure could be walked to its end.
void FindUnowned(CheckContext& c) {
  if (!c.Complete || !c.BitmapsOk) return;
  const int64_t last = c.Space.ExtentFirstPage(c.ExtentCount, c.FirstManaged);
  auto unowned = [&c](int64_t p) { return !c.PageFree(p) && c.OwnerOf.count(static_cast<int32_t>(p)) == 0; };
  for (int64_t p = c.FirstManaged; p < last; ++p) {
    if (!unowned(p)) continue;
    int64_t end = p;
    while (end + 1 < last && unowned(end + 1)) ++end;
    for (int64_t q = p; q <= end; ++q) c.Summary.UnownedPages.push_back(static_cast<int32_t>(q));
    ++c.Summary.UnownedProblems;
    c.Problem(TFindingKind::Unowned, end == p ? "page " + Num(p) + " is marked used but nothing owns it"
                       : "pages " + Num(p) + " to " + Num(end) + " are marked used but nothing owns them");
    p = end;
  }
}

}  // namespace pictavo::check
