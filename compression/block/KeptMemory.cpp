/*
 * Serves one block again while a request fits; a larger request frees it before allocating, so old
 * pointers and contents are lost even on failure.
 */
#include "compression/block/KeptMemory.h"

#include <new>

#include "compression/memory/HugePages.h"

namespace pictavo {

namespace {
constexpr size_t kLarge = size_t{1} << 20;
constexpr size_t kAlign = 64;
}  // namespace

uint8_t* KeptMemory::Get(size_t bytes) {
  if (bytes <= bytes_ && base_ != nullptr) return base_;
  Release();
  if (bytes >= kLarge && MapHugePages(bytes, mapping_, mapped_, base_)) {
    bytes_ = bytes;
    return base_;
  }
  heap_ = new (std::nothrow) uint8_t[bytes + kAlign];
  if (heap_ == nullptr) return nullptr;
  const auto at = reinterpret_cast<uintptr_t>(heap_);
  // Skips to the next multiple of 64 within the spare bytes: a remainder of 16 adds 48, a
  // remainder of 0 adds 64 & 63 = 0.
  base_ = heap_ + ((kAlign - (at & (kAlign - 1))) & (kAlign - 1));
  bytes_ = bytes;
  return base_;
}

void KeptMemory::Release() {
  if (mapping_ != nullptr) ReleaseHugePages(mapping_, mapped_);
  delete[] heap_;
  mapping_ = nullptr;
  mapped_ = 0;
  heap_ = nullptr;
  base_ = nullptr;
  bytes_ = 0;
}

}  // namespace pictavo
