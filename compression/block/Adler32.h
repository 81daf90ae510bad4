// Adler-32 (RFC 1950) of a buffer, continuing from a previous value (1 for a
// fresh one). Inflated zlib blocks are checked with it: zlib's own byte loop
// costs as much as a third of inflating a block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pictavo {

uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t length);

}  // namespace pictavo
