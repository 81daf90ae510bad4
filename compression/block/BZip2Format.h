// The constants of the bzip2 stream format (laid out in BZip2Decoder.h) that
// the encoder and the decoder share.
#pragma once

#include <cstdint>

namespace pictavo::bzip2 {

constexpr uint64_t kBlockMagic = 0x314159265359;  // 48 bits before every block
constexpr uint64_t kEndMagic = 0x177245385090;    // 48 bits before the combined CRC
constexpr uint32_t kBlockUnit = 100000;           // the digit counts blocks in these
constexpr int kMinTables = 2;
constexpr int kMaxTables = 6;
constexpr int kGroupSize = 50;      // symbols per selector
constexpr int kMaxCodeLength = 20;  // the longest code a table may give
constexpr int kMaxAlphabet = 258;   // RUNA, RUNB, 255 list positions, end of block

}  // namespace pictavo::bzip2
