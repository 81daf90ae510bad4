// The CRC-16 checksum's bulk path on processors with carry-less
// multiplication (PCLMULQDQ); Checksum.cpp picks it for long buffers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pictavo::crc_clmul {

bool Supported();
// Reduces chunks (at least 1) 16-byte chunks at p to one 16-byte remainder
// whose CRC, computed from an initial value of 0, equals theirs.
void FoldChunks(const uint8_t* p, size_t chunks, uint8_t remainder[16]);

}  // namespace pictavo::crc_clmul
