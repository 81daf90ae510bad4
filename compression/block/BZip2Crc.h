// The CRC of bzip2 blocks, shared by the decoder and the encoder: CRC-32 with
// polynomial 0x04C11DB7, most significant bit first (not zlib's reflected
// CRC-32). A block's CRC is ~BZip2CrcUpdate(0xFFFFFFFF, its bytes).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pictavo {

// The register after p[0..n) from register crc, without the final complement.
// Carry-less multiplication folds 16 bytes at a time where the processor has
// it; tables take 8 bytes at a time elsewhere.
uint32_t BZip2CrcUpdate(uint32_t crc, const uint8_t* p, size_t n);

}  // namespace pictavo
