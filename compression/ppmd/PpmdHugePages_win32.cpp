// Win32 side of the huge-page model memory: none. Large pages there need a
// privilege that ordinary users lack, so the model takes ordinary memory.
#include "compression/ppmd/PpmdHugePages.h"

namespace pictavo::ppmd {

bool MapHugePages(size_t, void*&, size_t&, uint8_t*&) { return false; }

void ReleaseHugePages(void*, size_t) {}

}  // namespace pictavo::ppmd
