#include "storage/filesystem/StorageKey.h"

#include <algorithm>
#include <cstring>

#include "storage/engine/crypto/KeyCheck.h"
#include "storage/engine/directory/TDIRItem.h"

namespace pictavo {

namespace {
// The size limit needs 64 bits: 1,000,000 pages of 4,064 bytes give 4,064,000,000, more than
// int32_t holds.
bool Plausible(const TDIRItem& e, int32_t itemCount, int32_t filePageCount, int32_t pageDataSize) {
  const bool terminated = std::memchr(e.FileName.data(), 0, e.FileName.size()) != nullptr;
  return e.ParentID >= -1 && e.ParentID < itemCount && e.FirstMapPageNo >= -1 &&
         e.FirstMapPageNo < filePageCount && e.Size >= 0 &&
         e.Size <= static_cast<int64_t>(filePageCount) * pageDataSize && terminated;
}
}  // namespace

TKeyTrust StorageKeyTrust(TPageFileManager& pageFile, const std::string& pageKey) {
  const StorageHeader& h = pageFile.Header;
  if (HasKeyCheck(h.KeyCheck())) return KeyCheckMatches(h.KeyCheck(), pageKey) ? TKeyTrust::Verified : TKeyTrust::Wrong;
  const int32_t itemsPerPage = pageFile.PageDataSize() / static_cast<int32_t>(TDIRItem::kSize);
  const int32_t items = std::min(h.DirItemCount(), itemsPerPage);
  const int32_t first = h.DirFirstPageNo();
  if (h.DirPageCount() <= 0 || items <= 0 || first < 1 || first >= h.FilePageCount()) return TKeyTrust::Unverified;
  PageBuffer page;
  pageFile.AllocPageBuffer(page);
  // A page that cannot be read is damage, not a key question: the directory's
  // own loading reports it.
  // Only an enciphered directory page tests a key: a page without a cipher
  // (a zeroed one) would pass any key's entries as plausible.
  const PageKind kind{ptDirectory, h.EncryptionType()};
  if (!pageFile.ReadPage(page, first, itemsPerPage * static_cast<int32_t>(TDIRItem::kSize), pageKey, false, &kind))
    return TKeyTrust::Unverified;
  for (int32_t slot = 0; slot < items; ++slot)
    if (Plausible(TDIRItem::Decode(page.pData + slot * TDIRItem::kSize), h.DirItemCount(), h.FilePageCount(),
                  pageFile.PageDataSize()))
      return TKeyTrust::Verified;
  return TKeyTrust::Wrong;
}

}  // namespace pictavo
