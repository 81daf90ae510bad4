// Placeholder until the coder lands: every PPMd block fails.
#include "compression/ppmd/Ppmd.h"

namespace pictavo {

int32_t PpmCompress(const uint8_t*, int32_t, uint8_t*, int32_t, int, int) { return 0; }
int32_t PpmDecompress(const uint8_t*, int32_t, uint8_t*, int32_t) { return 0; }

}  // namespace pictavo
