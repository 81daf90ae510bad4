#include "storage/engine/freespace/FreeSpaceManager.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "common/Error.h"

namespace pictavo {

namespace {
constexpr int64_t kMaxPageNo = std::numeric_limits<int32_t>::max();

void Raise(const std::string& operation, const std::string& text, ErrorKind kind = ErrorKind::Damaged) {
  throw Exception("TFreeSpaceManager." + operation, text, kind);
}

bool Bit(const std::vector<uint8_t>& bits, int64_t i) { return (bits[static_cast<size_t>(i >> 3)] >> (i & 7)) & 1; }

void PutBit(std::vector<uint8_t>& bits, int64_t i, bool value) {
  auto& byte = bits[static_cast<size_t>(i >> 3)];
  const auto mask = static_cast<uint8_t>(1u << (i & 7));
  byte = value ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

int64_t BitCount(const std::vector<uint8_t>& bits) { return static_cast<int64_t>(bits.size()) * 8; }

// Raises a dirty flag; the flag lists are sized from the bitmap page lists, so
// an index past them would mean a page outside the maps.
void Flag(std::vector<int32_t>& flags, int64_t i) {
  if (i < 0 || i >= static_cast<int64_t>(flags.size()))
    throw Exception("TFreeSpaceManager - bitmap page index out of range: " + std::to_string(i), ErrorKind::Damaged);
  flags[static_cast<size_t>(i)] = 1;
}
}  // namespace

// One GetPages call: what it takes, which bitmap pages it dirties, and what it
// needs to undo the call when the container cannot grow.
struct TFreeSpaceManager::Request {
  int32_t PageCount;
  bool Uniform;
  std::vector<int32_t>& Pages;
  std::vector<int32_t> pfsDirty;
  std::vector<int32_t> gamDirty;

  int32_t oldFree, oldMixed, oldExtents, oldPFSCount, oldGAMCount;
  size_t oldPFSBytes, oldGAMBytes, oldPFSMap, oldGAMMap;
  std::vector<std::pair<int32_t, uint8_t>> extentLog;  // (extent, GAM | SGAM << 1) before a change

  bool Short() const { return static_cast<int64_t>(Pages.size()) < PageCount; }
};

TFreeSpaceManager::TFreeSpaceManager(TPageFileManager& pageFile) : PageFile(pageFile) {
  const StorageHeader& h = PageFile.Header;
  FPageSize = PageFile.PageDataSize();
  ExtentPageCount = h.ExtentPageCount();
  const int64_t bits = static_cast<int64_t>(FPageSize) * 8;
  // The bitmap positions 1, 2, 3, ... are fixed, so they only describe a file
  // whose maps start at page 1; an extent must fit one PFS page.
  if (h.FirstManagedPageNo() != 1)
    Raise("Create", "invalid FirstManagedPageNo = " + std::to_string(h.FirstManagedPageNo()) + "!");
  if (ExtentPageCount < 1 || ExtentPageCount > bits)
    Raise("Create", "invalid ExtentPageCount = " + std::to_string(ExtentPageCount) + "!");
  FExtentCount = (h.FilePageCount() - h.FirstManagedPageNo()) / ExtentPageCount;

  Geometry = FreeSpaceGeometry::For(FPageSize, ExtentPageCount);
  PFSPageBytes = Geometry.PFSPageBytes;
  ExtentsPerPFSPage = Geometry.ExtentsPerPFSPage;
  GAMPageBytes = Geometry.GAMPageBytes;
  ExtentsPerGAMPage = Geometry.ExtentsPerGAMPage;
  // A GAM range must start where a PFS range starts, or a new GAM page would
  // land in the middle of a PFS range; some odd extent sizes break that.
  if (ExtentsPerGAMPage % ExtentsPerPFSPage != 0)
    Raise("Create", "invalid ExtentPageCount = " + std::to_string(ExtentPageCount) + "!");

  if (static_cast<int64_t>(h.PFSPageCount()) * ExtentsPerPFSPage < FExtentCount)
    Raise("Create", "PFSPageCount * FPageSize < FExtentCount!");
  if (static_cast<int64_t>(h.GAMPageCount()) * ExtentsPerGAMPage < FExtentCount)
    Raise("Create", "GAMPageCount * FPageSize < FExtentCount!");
  CheckLayout();

  LoadPFS();
  LoadGAM();
  for (int32_t e = 0; e < FExtentCount; ++e) {
    if (GAMBit(e)) ++FreeExtentCount;
    if (SGAMBit(e)) ++MixedExtentCount;
  }
}

// The header's counts size the bitmaps. A damaged or hostile header must not
// make us allocate or read what the file does not hold: the counts must be
// exactly those of the file's extents, and every bitmap page must lie inside
// the container.
void TFreeSpaceManager::CheckLayout() const {
  const StorageHeader& h = PageFile.Header;
  if (h.PFSPageCount() != Geometry.PFSPagesFor(FExtentCount))
    Raise("Create", "PFSPageCount = " + std::to_string(h.PFSPageCount()) + " does not match FExtentCount = " +
                        std::to_string(FExtentCount) + "!");
  if (h.GAMPageCount() != Geometry.GAMPagesFor(FExtentCount))
    Raise("Create", "GAMPageCount = " + std::to_string(h.GAMPageCount()) + " does not match FExtentCount = " +
                        std::to_string(FExtentCount) + "!");
  const int64_t size = PageFile.Container->GetSize();
  auto inside = [&](int64_t pageNo, int32_t bytes) {
    return pageNo <= kMaxPageNo &&
           pageNo * h.PageSize() + static_cast<int64_t>(PageHeader::kSize) + bytes <= size;
  };
  if (h.PFSPageCount() > 0 && !inside(Geometry.PFSPageNo(h.PFSPageCount() - 1), PFSPageBytes))
    Raise("Create", "PFS pages lie beyond the end of the file!", ErrorKind::CutShort);
  if (h.GAMPageCount() > 0 && !inside(Geometry.SGAMPageNo(h.GAMPageCount() - 1), GAMPageBytes))
    Raise("Create", "GAM pages lie beyond the end of the file!", ErrorKind::CutShort);
}

namespace {
// Bitmap pages are never enciphered; one that growth counted and never
// wrote reads as pages in use (PageKind::Unwritten).
constexpr PageKind kPFSKind{ptPFS, 0, false, true};
constexpr PageKind kGAMKind{ptGAM, 0, false, true};
constexpr PageKind kSGAMKind{ptSGAM, 0, false, true};
}  // namespace

void TFreeSpaceManager::LoadPFS() {
  PFSPageMap.clear();
  PFSBits.clear();
  const int32_t count = PageFile.Header.PFSPageCount();
  if (count <= 0) return;
  PFSBits.assign(static_cast<size_t>(count) * PFSPageBytes, 0);
  int32_t page = 1;
  for (int32_t i = 0; i < count; ++i) {
    PFSPageMap.push_back(page);
    PageBuffer p;
    p.pData = PFSBits.data() + static_cast<size_t>(i) * PFSPageBytes;
    if (!PageFile.ReadPage(p, page, PFSPageBytes, {}, false, &kPFSKind)) Raise("LoadPFS", "can not load page, pageNo = " + std::to_string(page));
    page += ExtentsPerPFSPage * ExtentPageCount;
  }
}

void TFreeSpaceManager::LoadGAM() {
  GAMPageMap.clear();
  GAMBits.clear();
  SGAMBits.clear();
  const int32_t count = PageFile.Header.GAMPageCount();
  if (count <= 0) return;
  GAMBits.assign(static_cast<size_t>(count) * GAMPageBytes, 0);
  SGAMBits.assign(GAMBits.size(), 0);
  int32_t page = 2;
  for (int32_t i = 0; i < count; ++i) {
    GAMPageMap.push_back(page);
    PageBuffer p;
    p.pData = GAMBits.data() + static_cast<size_t>(i) * GAMPageBytes;
    if (!PageFile.ReadPage(p, page, GAMPageBytes, {}, false, &kGAMKind)) Raise("LoadGAM", "can not load page, pageNo = " + std::to_string(page));
    p.pData = SGAMBits.data() + static_cast<size_t>(i) * GAMPageBytes;
    if (!PageFile.ReadPage(p, page + 1, GAMPageBytes, {}, false, &kSGAMKind))
      Raise("LoadGAM", "can not load SGAM page, pageNo = " + std::to_string(page));
    page += ExtentsPerGAMPage * ExtentPageCount;
  }
}

void TFreeSpaceManager::WriteBitmapPage(const uint8_t* bits, int32_t size, int32_t pageNo, uint8_t pageType) {
  PageBuffer p;
  p.Header.NextPageNo = -1;
  p.Header.PageType = pageType;
  p.Header.EncryptionType = 0;  // bitmaps are never enciphered, so WritePage leaves them untouched
  p.Header.ChecksumType = 0;
  p.pData = const_cast<uint8_t*>(bits);
  if (!PageFile.WritePage(p, pageNo, size)) {
    if (pageType == ptPFS) Raise("SavePFS", "can not save page, pageNo = " + std::to_string(pageNo));
    if (pageType == ptGAM) Raise("SaveGAM", "can not save page, pageNo = " + std::to_string(pageNo));
    Raise("SaveGAM", "can not save SGAM page, pageNo = " + std::to_string(pageNo - 1));
  }
}

void TFreeSpaceManager::SavePFS(const std::vector<int32_t>& pages) {
  if (pages.size() != PFSPageMap.size()) Raise("SavePFS", "pages.ItemCount <> PFSPageMap.ItemCount!");
  for (size_t i = 0; i < pages.size(); ++i)
    if (pages[i] == 1) WriteBitmapPage(PFSBits.data() + i * PFSPageBytes, PFSPageBytes, PFSPageMap[i], ptPFS);
}

void TFreeSpaceManager::SaveGAM(const std::vector<int32_t>& pages) {
  if (pages.size() != GAMPageMap.size()) Raise("SaveGAM", "pages.ItemCount <> GAMPageMap.ItemCount!");
  for (size_t i = 0; i < pages.size(); ++i) {
    if (pages[i] != 1) continue;
    WriteBitmapPage(GAMBits.data() + i * GAMPageBytes, GAMPageBytes, GAMPageMap[i], ptGAM);
    WriteBitmapPage(SGAMBits.data() + i * GAMPageBytes, GAMPageBytes, GAMPageMap[i] + 1, ptSGAM);
  }
}

int32_t TFreeSpaceManager::RestoreExtentStates() {
  std::vector<int32_t> gamDirty(GAMPageMap.size(), 0);
  int32_t changed = 0;
  for (int32_t e = 0; e < FExtentCount; ++e) {
    int32_t used = 0;
    for (int32_t s = 0; s < ExtentPageCount; ++s)
      used += PFSBit(static_cast<int64_t>(e) * ExtentPageCount + s) ? 0 : 1;
    const bool gam = GAMBit(e), sgam = SGAMBit(e);
    bool wantGam = false, wantSgam = false;
    if (used == 0)
      wantGam = true;
    else if (used < ExtentPageCount)
      wantSgam = gam ? true : sgam;  // mixed, or uniform with room left, stays as it is
    if (gam == wantGam && sgam == wantSgam) continue;
    SetExtentState(nullptr, e, wantGam, wantSgam);
    gamDirty[static_cast<size_t>(e / ExtentsPerGAMPage)] = 1;
    ++changed;
  }
  FreeExtentCount = 0;
  MixedExtentCount = 0;
  for (int32_t e = 0; e < FExtentCount; ++e) {
    FreeExtentCount += GAMBit(e) ? 1 : 0;
    MixedExtentCount += SGAMBit(e) ? 1 : 0;
  }
  if (changed > 0) SaveGAM(gamDirty);
  return changed;
}

bool TFreeSpaceManager::PFSBit(int64_t relPage) const {
  return relPage < 0 || relPage >= BitCount(PFSBits) || Bit(PFSBits, relPage);
}

bool TFreeSpaceManager::GAMBit(int32_t extent) const {
  return extent < 0 || extent >= BitCount(GAMBits) || Bit(GAMBits, extent);
}

bool TFreeSpaceManager::SGAMBit(int32_t extent) const {
  return extent >= 0 && extent < BitCount(SGAMBits) && Bit(SGAMBits, extent);
}

void TFreeSpaceManager::SetPFSBit(int64_t relPage, bool value) {
  if (relPage < 0 || relPage >= BitCount(PFSBits))
    throw Exception("TFreeSpaceManager - page outside the PFS map, relative page = " + std::to_string(relPage), ErrorKind::Damaged);
  PutBit(PFSBits, relPage, value);
}

void TFreeSpaceManager::SetExtentState(Request* rq, int32_t extent, bool gam, bool sgam) {
  if (extent < 0 || extent >= BitCount(GAMBits))
    throw Exception("TFreeSpaceManager - extent outside the GAM map, extent = " + std::to_string(extent), ErrorKind::Damaged);
  if (rq) rq->extentLog.emplace_back(extent, static_cast<uint8_t>(GAMBit(extent) | SGAMBit(extent) << 1));
  PutBit(GAMBits, extent, gam);
  PutBit(SGAMBits, extent, sgam);
}

// Takes the free pages of extent j in ascending order. The extent becomes
// mixed (or uniform) when its first page is taken and full when its last page
// is taken, whatever happens to the pages between.
void TFreeSpaceManager::TakeFromExtent(Request& rq, int32_t j) {
  const int64_t r = static_cast<int64_t>(j) * ExtentPageCount;
  for (int64_t s = r; s < r + ExtentPageCount && rq.Short(); ++s) {
    if (!PFSBit(s)) continue;
    Flag(rq.pfsDirty, j / ExtentsPerPFSPage);
    SetPFSBit(s, false);
    rq.Pages.push_back(static_cast<int32_t>(PageFile.Header.FirstManagedPageNo() + s));
    if (s == r) {
      if (FreeExtentCount > 0 && GAMBit(j) && !SGAMBit(j)) --FreeExtentCount;
      if (rq.Uniform) {
        SetExtentState(&rq, j, false, false);
      } else {
        SetExtentState(&rq, j, false, true);
        ++MixedExtentCount;
      }
      Flag(rq.gamDirty, j / ExtentsPerGAMPage);
    }
    if (s == r + ExtentPageCount - 1) {
      if (SGAMBit(j)) --MixedExtentCount;
      SetExtentState(&rq, j, false, false);
      Flag(rq.gamDirty, j / ExtentsPerGAMPage);
    }
  }
}

void TFreeSpaceManager::ScanExtents(Request& rq, int32_t& j) {
  for (; j < FExtentCount && rq.Short(); ++j)
    if (GAMBit(j) || (SGAMBit(j) && !rq.Uniform)) TakeFromExtent(rq, j);
}

// Appends extents in memory until they hold `needed` pages that the request
// may take; a uniform request counts whole free extents only. An extent that
// starts a new PFS (and GAM) range receives that range's bitmap pages.
int32_t TFreeSpaceManager::AddExtents(Request& rq, int32_t needed) {
  StorageHeader& h = PageFile.Header;
  int64_t added = 0;
  int32_t n = 0;
  const int32_t e0 = FExtentCount;
  const int64_t roomExtents = (kMaxPageNo - h.FilePageCount()) / ExtentPageCount;
  while (added < needed && n + 3 <= roomExtents) {
    const int32_t e = e0 + n;
    const bool needPFS = e == static_cast<int64_t>(ExtentsPerPFSPage) * h.PFSPageCount();
    const bool needGAM = e == static_cast<int64_t>(ExtentsPerGAMPage) * h.GAMPageCount();
    if (!needPFS && !needGAM) {
      added += ExtentPageCount;
      ++FreeExtentCount;
      ++n;
      continue;
    }
    const int64_t first = static_cast<int64_t>(e) * ExtentPageCount;
    h.SetPFSPageCount(h.PFSPageCount() + 1);
    PFSBits.resize(PFSBits.size() + PFSPageBytes, 0xFF);
    PFSPageMap.push_back(PFSPageMap.empty() ? 1 : PFSPageMap.back() + ExtentsPerPFSPage * ExtentPageCount);
    rq.pfsDirty.push_back(1);
    SetPFSBit(first, false);
    if (needGAM) {
      h.SetGAMPageCount(h.GAMPageCount() + 1);
      GAMBits.resize(GAMBits.size() + GAMPageBytes, 0xFF);
      SGAMBits.resize(SGAMBits.size() + GAMPageBytes, 0x00);
      SetPFSBit(first + 1, false);
      SetPFSBit(first + 2, false);
      GAMPageMap.push_back(GAMPageMap.empty() ? 2 : GAMPageMap.back() + ExtentsPerGAMPage * ExtentPageCount);
      rq.gamDirty.push_back(1);
    }
    const int32_t meta = needGAM ? 3 : 1;
    const int32_t g = (meta + ExtentPageCount - 1) / ExtentPageCount;
    // The extents that hold bitmap pages change state; their GAM page must be
    // written even when no GAM page is added, or the disk would still show
    // them free.
    for (int32_t x = e; x < e + g; ++x) Flag(rq.gamDirty, x / ExtentsPerGAMPage);
    for (int32_t x = e; x < e + g - 1; ++x) SetExtentState(&rq, x, false, false);
    if (meta % ExtentPageCount > 0) {
      ++MixedExtentCount;
      if (!rq.Uniform) added += ExtentPageCount - meta % ExtentPageCount;
      SetExtentState(&rq, e + g - 1, false, true);
    } else {
      SetExtentState(&rq, e + g - 1, false, false);
    }
    n += g;
  }
  FExtentCount = e0 + n;
  return added < needed ? -1 : n;  // -1: page numbers would leave the 32-bit range
}

// Puts the maps back as they were before the call, so that memory matches the
// bitmap pages and the header on disk (nothing of the call was written).
void TFreeSpaceManager::Rollback(Request& rq) {
  for (auto it = rq.extentLog.rbegin(); it != rq.extentLog.rend(); ++it) {
    PutBit(GAMBits, it->first, it->second & 1);
    PutBit(SGAMBits, it->first, (it->second >> 1) & 1);
  }
  const int32_t fm = PageFile.Header.FirstManagedPageNo();
  for (int32_t p : rq.Pages) SetPFSBit(static_cast<int64_t>(p) - fm, true);
  rq.Pages.clear();
  PFSBits.resize(rq.oldPFSBytes);
  GAMBits.resize(rq.oldGAMBytes);
  SGAMBits.resize(rq.oldGAMBytes);
  PFSPageMap.resize(rq.oldPFSMap);
  GAMPageMap.resize(rq.oldGAMMap);
  FreeExtentCount = rq.oldFree;
  MixedExtentCount = rq.oldMixed;
  FExtentCount = rq.oldExtents;
  PageFile.Header.SetPFSPageCount(rq.oldPFSCount);
  PageFile.Header.SetGAMPageCount(rq.oldGAMCount);
}

bool TFreeSpaceManager::GetPages(int32_t PageCount, int32_t StartPage, std::vector<int32_t>& Pages, bool Uniform) {
  StorageHeader& h = PageFile.Header;
  Pages.clear();
  Request rq{PageCount, Uniform, Pages, std::vector<int32_t>(PFSPageMap.size(), 0),
             std::vector<int32_t>(GAMPageMap.size(), 0), FreeExtentCount, MixedExtentCount, FExtentCount,
             h.PFSPageCount(), h.GAMPageCount(), PFSBits.size(), GAMBits.size(), PFSPageMap.size(),
             GAMPageMap.size(), {}};

  const int64_t hint = (static_cast<int64_t>(StartPage) - h.FirstManagedPageNo()) / ExtentPageCount;
  int32_t j = 0;
  if (hint >= 0 && hint < FExtentCount) {
    j = static_cast<int32_t>(hint);
    TakeFromExtent(rq, j);
  }
  if ((Uniform && FreeExtentCount > 0) || (!Uniform && (MixedExtentCount > 0 || FreeExtentCount > 0))) {
    j = 0;
    ScanExtents(rq, j);
  }

  bool result = true;
  if (rq.Short()) {
    const int64_t needed = static_cast<int64_t>(PageCount) - static_cast<int64_t>(Pages.size());
    const int32_t n = needed <= kMaxPageNo - h.FilePageCount() ? AddExtents(rq, static_cast<int32_t>(needed)) : -1;
    if (n == 0) Raise("GetPages", "AddExtents does not append any extents.");
    if (n < 0 || !PageFile.AddPages(ExtentPageCount * n)) {
      Rollback(rq);
      return false;
    }
    ScanExtents(rq, j);
    if (rq.Short()) Raise("GetPages", "AddExtents appends too small pages.");
  }

  const int32_t max = Pages.empty() ? 0 : *std::max_element(Pages.begin(), Pages.end());
  if (max > h.FilePageCount() - 1) result = PageFile.AddPages(max - h.FilePageCount() + 1);
  if (result) {
    SaveGAM(rq.gamDirty);
    SavePFS(rq.pfsDirty);
  }
  return result;
}

void TFreeSpaceManager::FreePages(std::vector<int32_t>& pages) {
  const StorageHeader& h = PageFile.Header;
  const int64_t fm = h.FirstManagedPageNo();
  const int64_t managed = static_cast<int64_t>(FExtentCount) * ExtentPageCount;
  const int64_t pfsRange = static_cast<int64_t>(ExtentsPerPFSPage) * ExtentPageCount;
  const int64_t gamRange = static_cast<int64_t>(ExtentsPerGAMPage) * ExtentPageCount;
  std::vector<uint8_t> extentFlags(static_cast<size_t>(FExtentCount), 0);
  std::vector<int32_t> pfsDirty(PFSPageMap.size(), 0);
  std::vector<int32_t> gamDirty(GAMPageMap.size(), 0);

  int64_t last = 0;  // the highest page in use
  for (int64_t rel = h.FilePageCount() - fm - 1; rel >= 0; --rel) {
    if ((rel & 7) == 7 && rel < BitCount(PFSBits) && PFSBits[static_cast<size_t>(rel >> 3)] == 0xFF) {
      rel -= 7;  // a whole byte of free pages
      continue;
    }
    if (!PFSBit(rel)) {
      last = fm + rel;
      break;
    }
  }

  std::sort(pages.begin(), pages.end(), std::greater<int32_t>());
  int64_t cut = last;
  for (int32_t p : pages) {
    if (p >= h.FilePageCount()) {
      if (p >= cut) cut = p - 1;
      continue;
    }
    // A page before the maps, outside every extent or holding a bitmap can
    // only come from a damaged map; releasing it would hand it out again.
    const int64_t r = p - fm;
    if (r < 0 || r >= managed || r % pfsRange == 0 || r % gamRange == 1 || r % gamRange == 2) continue;
    if (p >= cut) cut = p - 1;
    SetPFSBit(r, true);
    extentFlags[static_cast<size_t>(r / ExtentPageCount)] = 1;
    Flag(pfsDirty, r / ExtentPageCount / ExtentsPerPFSPage);
  }

  for (int32_t e = 0; e < FExtentCount; ++e) {
    if (!extentFlags[static_cast<size_t>(e)] || GAMBit(e)) continue;
    bool allFree = true;
    for (int64_t s = static_cast<int64_t>(e) * ExtentPageCount; allFree && s < (e + 1LL) * ExtentPageCount; ++s)
      allFree = PFSBit(s);
    if (!allFree) continue;
    if (SGAMBit(e)) --MixedExtentCount;
    SetExtentState(nullptr, e, true, false);
    Flag(gamDirty, e / ExtentsPerGAMPage);
    ++FreeExtentCount;
  }
  SaveGAM(gamDirty);
  SavePFS(pfsDirty);
  if (cut >= last) return;
  // The freed run reached the top: the cut goes on down through pages that
  // were free already (a file written in pieces leaves the unused pages of
  // its mixed extents between its runs), to the last page still in use.
  // Those pages are free in the maps just written, so the cut removes no
  // page in use, and FilePageCount stays as it is.
  for (int64_t rel = cut - fm; rel >= 0 && PFSBit(rel); --rel) cut = fm + rel - 1;
  PageFile.Container->SetSize((cut + 1) * h.PageSize());
}

}  // namespace pictavo
