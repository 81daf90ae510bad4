// Win32 side of the huge-page memory: none. Large pages there need a
// privilege that ordinary users lack, so the coders take ordinary memory.
#include "compression/memory/HugePages.h"

namespace pictavo {

bool MapHugePages(size_t, void*&, size_t&, uint8_t*&) { return false; }

void ReleaseHugePages(void*, size_t) {}

}  // namespace pictavo
