// Free space of a storage file: which pages are in use, and where a new page
// goes. Three bitmaps cover the pages from FirstManagedPageNo (relative page
// r is page FirstManagedPageNo + r; extent e is relative pages
// e * ExtentPageCount .. e * ExtentPageCount + ExtentPageCount - 1):
//   PFS   one bit per page,   1 = the page is free
//   GAM   one bit per extent, 1 = the whole extent is free
//   SGAM  one bit per extent, 1 = a mixed extent that still has free pages
// Bit i lies in byte i div 8 at bit i mod 8 (least significant first).
// Extent states (GAM, SGAM): (1,0) free, (0,1) mixed, (0,0) full or uniform.
//
// Bitmap pages (EncryptionType 0, ChecksumType 0, NextPageNo -1, never
// enciphered). With R = ExtentsPerPFSPage * ExtentPageCount pages per PFS
// range and G = ExtentsPerGAMPage * ExtentPageCount pages per GAM range
// (FreeSpaceGeometry.h):
//   PFS   PageType 4  k-th page at 1 + k * R   data: PFSPageBytes bytes
//   GAM   PageType 2  k-th page at 2 + k * G   data: GAMPageBytes bytes
//   SGAM  PageType 3  the page after its GAM    data: GAMPageBytes bytes
// For 4096-byte pages and 8-page extents: PFSPageBytes = GAMPageBytes = 4064,
// ExtentsPerPFSPage = 4064, ExtentsPerGAMPage = 32512, so PFS pages lie at
// 1, 32513, 65025, ... and GAM pages at 2, 260098, ...
//
// Invariants (outside a GetPages or FreePages call):
// - every bitmap page is the first (PFS) or second and third (GAM, SGAM) page
//   of the range it covers and is marked used in the PFS bitmap;
// - PFSPageCount = ceil(FExtentCount / ExtentsPerPFSPage) and GAMPageCount =
//   ceil(FExtentCount / ExtentsPerGAMPage); bits past FExtentCount extents
//   describe extents that do not exist yet (PFS and GAM 1, SGAM 0);
// - FreeExtentCount counts the extents whose GAM bit is set, MixedExtentCount
//   (at least) those whose SGAM bit is set; both only gate the scans;
// - the bitmap pages on disk equal the bitmaps in memory.
// Where a new page goes (hint extent first, then extents in ascending order,
// pages ascending within an extent) is part of the stored format.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/engine/freespace/FreeSpaceGeometry.h"
#include "storage/engine/pages/PageFileManager.h"

namespace pictavo {

class TFreeSpaceManager {
public:
  // Checks the header's counts against the file and loads the bitmaps.
  explicit TFreeSpaceManager(TPageFileManager& pageFile);
  TFreeSpaceManager(const TFreeSpaceManager&) = delete;
  TFreeSpaceManager& operator=(const TFreeSpaceManager&) = delete;

  void LoadPFS();
  void LoadGAM();
  // One flag per entry of PFSPageMap (GAMPageMap); pages flagged 1 are written.
  void SavePFS(const std::vector<int32_t>& pages);
  void SaveGAM(const std::vector<int32_t>& pages);

  // Allocates PageCount pages into Pages. StartPage is a hint (its extent is
  // tried first); Uniform asks for whole free extents. False: the file could
  // not grow; the maps in memory are then as they were before the call.
  bool GetPages(int32_t PageCount, int32_t StartPage, std::vector<int32_t>& Pages, bool Uniform);
  // Releases the listed pages (the list is sorted, descending) and cuts the
  // container after the last page still in use.
  void FreePages(std::vector<int32_t>& pages);

  // Sets every extent's GAM and SGAM state back in step with its pages' PFS
  // bits, where an interrupted GetPages or FreePages (GAM and SGAM pages
  // written, PFS not) left it out of step: no page in use is free (1, 0),
  // every page in use is full (0, 0), some in use is mixed (0, 1) unless it
  // is mixed or uniform already. Changes only extent states, never a PFS
  // bit, and a free state only for an extent whose pages the PFS bitmap marks
  // all free; writes the GAM and SGAM pages it changed. Returns how many
  // extents it changed.
  int32_t RestoreExtentStates();

  bool PFSBit(int64_t relPage) const;  // 1 = free; pages past the maps count as free
  bool GAMBit(int32_t extent) const;
  bool SGAMBit(int32_t extent) const;

  TPageFileManager& PageFile;
  std::vector<uint8_t> PFSBits;
  std::vector<uint8_t> GAMBits;
  std::vector<uint8_t> SGAMBits;
  std::vector<int32_t> PFSPageMap;
  std::vector<int32_t> GAMPageMap;
  FreeSpaceGeometry Geometry;
  int32_t FPageSize = 0;
  int32_t GAMPageBytes = 0;
  int32_t ExtentsPerGAMPage = 0;
  int32_t ExtentsPerPFSPage = 0;
  int32_t PFSPageBytes = 0;
  int32_t ExtentPageCount = 0;
  int32_t FreeExtentCount = 0;
  int32_t MixedExtentCount = 0;
  int32_t FExtentCount = 0;

private:
  struct Request;  // the state of one GetPages call
  void CheckLayout() const;
  void TakeFromExtent(Request& rq, int32_t j);
  void ScanExtents(Request& rq, int32_t& j);
  int32_t AddExtents(Request& rq, int32_t needed);
  void Rollback(Request& rq);
  void SetPFSBit(int64_t relPage, bool value);
  void SetExtentState(Request* rq, int32_t extent, bool gam, bool sgam);
  void WriteBitmapPage(const uint8_t* bits, int32_t size, int32_t pageNo, uint8_t pageType);
};

}  // namespace pictavo
