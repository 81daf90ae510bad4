// Where the free-space bitmaps lie and how much each page of them covers. All
// of it follows from the page data size and the extent size:
//   PFSPageBytes       the bytes of a PFS page's data area that hold whole
//                      extents (one bit per page)
//   ExtentsPerPFSPage  the extents one PFS page covers
//   GAMPageBytes       the bytes of a GAM (SGAM) page's data area that hold
//                      whole PFS ranges (one bit per extent)
//   ExtentsPerGAMPage  the extents one GAM (SGAM) page covers
// With R = ExtentsPerPFSPage * ExtentPageCount pages per PFS range and G =
// ExtentsPerGAMPage * ExtentPageCount pages per GAM range, the k-th PFS page
// is page 1 + k * R, the k-th GAM page 2 + k * G and its SGAM page the one
// after it. For 4096-byte pages and 8-page extents: PFSPageBytes =
// GAMPageBytes = ExtentsPerPFSPage = 4064, ExtentsPerGAMPage = 32512.
// Needs extentPageCount in [1, dataSize * 8].
#pragma once

#include <cstdint>

namespace pictavo {

struct FreeSpaceGeometry {
  int32_t ExtentPageCount = 0;
  int32_t PFSPageBytes = 0;
  int32_t ExtentsPerPFSPage = 0;
  int32_t GAMPageBytes = 0;
  int32_t ExtentsPerGAMPage = 0;

  static constexpr FreeSpaceGeometry For(int32_t dataSize, int32_t extentPageCount) {
    const int64_t bits = static_cast<int64_t>(dataSize) * 8;
    FreeSpaceGeometry g;
    g.ExtentPageCount = extentPageCount;
    g.PFSPageBytes = static_cast<int32_t>((bits - bits % extentPageCount) / 8);
    g.ExtentsPerPFSPage = g.PFSPageBytes * 8 / extentPageCount;
    g.GAMPageBytes = static_cast<int32_t>((bits - bits % g.ExtentsPerPFSPage) / 8);
    g.ExtentsPerGAMPage = g.GAMPageBytes * 8;
    return g;
  }

  constexpr int64_t PFSRangePages() const { return static_cast<int64_t>(ExtentsPerPFSPage) * ExtentPageCount; }
  constexpr int64_t GAMRangePages() const { return static_cast<int64_t>(ExtentsPerGAMPage) * ExtentPageCount; }
  constexpr int64_t PFSPageNo(int64_t k) const { return 1 + k * PFSRangePages(); }
  constexpr int64_t GAMPageNo(int64_t k) const { return 2 + k * GAMRangePages(); }
  constexpr int64_t SGAMPageNo(int64_t k) const { return GAMPageNo(k) + 1; }

  // The whole extents of a file of filePages pages, page 0 included, whose
  // managed pages begin at firstManaged.
  constexpr int64_t ExtentsIn(int64_t filePages, int64_t firstManaged) const {
    return (filePages - firstManaged) / ExtentPageCount;
  }
  // The first page of extent e.
  constexpr int64_t ExtentFirstPage(int64_t e, int64_t firstManaged) const { return firstManaged + e * ExtentPageCount; }

  // The bitmap pages that a file of `extents` extents has.
  constexpr int64_t PFSPagesFor(int64_t extents) const { return CeilDiv(extents, ExtentsPerPFSPage); }
  constexpr int64_t GAMPagesFor(int64_t extents) const { return CeilDiv(extents, ExtentsPerGAMPage); }

private:
  static constexpr int64_t CeilDiv(int64_t a, int64_t b) { return a <= 0 ? 0 : (a + b - 1) / b; }
};

}  // namespace pictavo
