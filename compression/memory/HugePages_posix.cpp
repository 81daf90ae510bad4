// POSIX side of the huge-page memory: an anonymous mapping with room
// to align its start, and madvise where the system knows huge pages.
#include <sys/mman.h>

#include "compression/memory/HugePages.h"

namespace pictavo {

bool MapHugePages(size_t bytes, void*& mapping, size_t& mappedBytes, uint8_t*& aligned) {
  const size_t length = bytes + kHugePageBytes;
  void* const at = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return false;
#if defined(MADV_HUGEPAGE)
  madvise(at, length, MADV_HUGEPAGE);  // a hint: failure changes nothing
#endif
  const uintptr_t start = reinterpret_cast<uintptr_t>(at);
  const uintptr_t rounded = (start + kHugePageBytes - 1) & ~static_cast<uintptr_t>(kHugePageBytes - 1);
  mapping = at;
  mappedBytes = length;
  aligned = static_cast<uint8_t*>(at) + (rounded - start);
  return true;
}

void ReleaseHugePages(void* mapping, size_t mappedBytes) { munmap(mapping, mappedBytes); }

}  // namespace pictavo
