#include "storage/check/UnownedPages.h"

#include <string>

#include "common/Error.h"
#include "storage/filesystem/FileSystemInternals.h"

namespace pictavo {

namespace {
[[noreturn]] void Raise(const std::string& operation, const std::string& text) {
  throw Exception("TUnownedPages." + operation, text);
}

// Which managed pages are owned, by relative page number (page - FirstManagedPageNo).
class Ownership {
public:
  explicit Ownership(TSingleFileSystem& fs)
      : FFirst(FileSystemInternals::PageFile(fs).Header.FirstManagedPageNo()),
        FOwned(static_cast<size_t>(int64_t{FileSystemInternals::FreeSpace(fs).FExtentCount} *
                                   FileSystemInternals::FreeSpace(fs).ExtentPageCount),
               false) {
    const TFreeSpaceManager& space = FileSystemInternals::FreeSpace(fs);
    for (int32_t page : space.PFSPageMap) Own(page);
    for (int32_t page : space.GAMPageMap) {
      Own(page);
      Own(int64_t{page} + 1);  // its SGAM page
    }
    TDIRManager& dir = FileSystemInternals::Directory(fs);
    for (int32_t i = 0; i < dir.DirPages.ItemCount(); ++i) Own(dir.DirPages[i]);
    for (int32_t n = 0; n < dir.ItemCount(); ++n) {
      const TDIRItem entry = dir.ReadItem(n);
      if (entry.IsDeleted() || entry.FirstMapPageNo == -1) continue;
      // The lists belong to the map manager's cache, which the next GetMaps
      // may empty: they are used up before that.
      TUserFilePageMapManager::TPageList* maps = nullptr;
      TUserFilePageMapManager::TPageList* pages = nullptr;
      FileSystemInternals::PageMaps(fs).GetMaps({entry.FirstMapPageNo, entry.Size}, maps, pages);
      for (int32_t page : *maps) Own(page);
      for (int32_t page : *pages) Own(page);
    }
  }

  size_t Count() const { return FOwned.size(); }
  bool Owned(int64_t rel) const { return FOwned[static_cast<size_t>(rel)]; }
  int64_t First() const { return FFirst; }

private:
  // Pages outside the managed extents are never candidates; the page map
  // manager has already refused pages outside the file.
  void Own(int64_t page) {
    const int64_t rel = page - FFirst;
    if (rel >= 0 && rel < static_cast<int64_t>(FOwned.size())) FOwned[static_cast<size_t>(rel)] = true;
  }

  int64_t FFirst;
  std::vector<bool> FOwned;
};
}  // namespace

std::vector<int32_t> FindUnownedPages(TSingleFileSystem& fs) {
  const Ownership owners(fs);
  const TFreeSpaceManager& space = FileSystemInternals::FreeSpace(fs);
  std::vector<int32_t> unowned;
  for (size_t rel = 0; rel < owners.Count(); ++rel)
    if (!owners.Owned(static_cast<int64_t>(rel)) && !space.PFSBit(static_cast<int64_t>(rel)))
      unowned.push_back(static_cast<int32_t>(owners.First() + static_cast<int64_t>(rel)));
  return unowned;
}

void FreeUnownedPages(TSingleFileSystem& fs, const std::vector<int32_t>& pages) {
  if (pages.empty()) return;
  if (fs.ReadOnly) Raise("FreeUnownedPages", "the storage is open read-only");
  const Ownership owners(fs);
  TFreeSpaceManager& space = FileSystemInternals::FreeSpace(fs);
  // An owned page marked free means bitmaps that already disagree with the
  // maps; freeing more could then mark a whole extent free under a file.
  for (size_t rel = 0; rel < owners.Count(); ++rel)
    if (owners.Owned(static_cast<int64_t>(rel)) && space.PFSBit(static_cast<int64_t>(rel)))
      Raise("FreeUnownedPages", "page " + std::to_string(owners.First() + static_cast<int64_t>(rel)) +
                                    " is owned but marked free");
  for (int32_t page : pages) {
    const int64_t rel = int64_t{page} - owners.First();
    if (rel < 0 || rel >= static_cast<int64_t>(owners.Count()))
      Raise("FreeUnownedPages", "page " + std::to_string(page) + " is not a managed page");
    if (owners.Owned(rel)) Raise("FreeUnownedPages", "page " + std::to_string(page) + " is owned");
    if (space.PFSBit(rel)) Raise("FreeUnownedPages", "page " + std::to_string(page) + " is already free");
  }
  std::vector<int32_t> release(pages);
  space.FreePages(release);
}

}  // namespace pictavo
