/*
 * Compares CalcChecksum with slow, plain versions of its CRC (type 1) and XOR (type 0) over random
 * bytes, after a few fixed values. Lengths and start offsets are chosen so that wide loops, their
 * tails and unaligned reads all take part.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "storage/engine/Checksum.h"

using namespace pictavo;

namespace {
// Bit-at-a-time definitions, independent of the table code.
uint16_t CrcReference(const std::vector<uint8_t>& d, size_t n) {
  // The CRC starts at 0 and takes the low bit first, hence the right shift and the reversed
  // polynomial 0xA001.
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= d[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}
uint32_t XorReference(const std::vector<uint8_t>& d, size_t n) {
  uint32_t x = 0;
  // The top byte is widened before the shift, since a promoted int would be shifted into its sign
  // bit.
  for (size_t i = 0; i + 4 <= n; i += 4) x ^= d[i] | d[i + 1] << 8 | d[i + 2] << 16 | static_cast<uint32_t>(d[i + 3]) << 24;
  return x;
}
}  // namespace

TEST(Checksum, KnownValues) {
  const char digits[] = "123456789";
  EXPECT_EQ(CalcChecksum(digits, 9, 1), 0xBB3Du);
  const uint8_t words[7] = {1, 2, 3, 4, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(CalcChecksum(words, 7, 0), 0x04030201u);  // the 3 trailing bytes take no part
  EXPECT_EQ(CalcChecksum(words, 7, 2), 0u);
  EXPECT_TRUE(CheckChecksum(words, 7, 7, 12345));
  // Type 0 compares against the XOR 0x04030201, so 12345 fails; type 7 above accepts the same
  // number.
  EXPECT_FALSE(CheckChecksum(words, 7, 0, 12345));
}

TEST(Checksum, WideLoopsMatchTheDefinitionsAtEveryLengthAndOffset) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data((1 << 20) + 40);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (size_t offset : {0, 1, 3}) {
    // The copy lets the references count from 0 while the tested code reads from the odd address
    // itself.
    std::vector<uint8_t> shifted(data.begin() + offset, data.end());
    // Past 255 bytes the carry-less folding takes over: four lanes, then
    // single chunks, then the table for the tail.
    for (size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 63, 255, 256, 257, 300, 319, 4064, 4095, 4096, (1 << 20) + 5}) {
      const uint8_t* unaligned = data.data() + offset;
      EXPECT_EQ(CalcChecksum(unaligned, static_cast<uint32_t>(n), 1), CrcReference(shifted, n)) << n;
      EXPECT_EQ(CalcChecksum(unaligned, static_cast<uint32_t>(n), 0), XorReference(shifted, n)) << n;
    }
  }
}
