// The coded format: header word, hand-followed vectors of the model's first
// steps, and the bounds of both entry points.
#include <gtest/gtest.h>

#include "compression/ppmd/Ppmd.h"
#include "tests/compression/ppmd/PpmdTestData.h"

using namespace pictavo;
using namespace pictavo::test;

namespace {
uint32_t HeaderOf(const Bytes& block) {
  return block[0] | block[1] << 8 | block[2] << 16 | static_cast<uint32_t>(block[3]) << 24;
}
}  // namespace

TEST(PpmdHeader, WordHoldsOrderMemoryAndVariant) {
  struct Case {
    int order, memory;
    uint32_t word;
  };
  for (const Case& c : {Case{5, 25, 0x6184}, Case{13, 50, 0x631C}, Case{3, 10, 0x6092}, Case{16, 256, 0x6FFF},
                        Case{1, 1, 0x6000}}) {
    const Bytes block = Compress(TextLike(1000, 7), c.order, c.memory);
    ASSERT_GT(block.size(), 8u) << c.order;
    EXPECT_EQ(HeaderOf(block), c.word) << c.order << "/" << c.memory;
    EXPECT_EQ(Decompress(block, 1000), TextLike(1000, 7));
  }
}

TEST(PpmdHeader, DecoderRefusesOtherVariants) {
  Bytes block = Compress(TextLike(1000, 7), 3, 10);
  ASSERT_FALSE(block.empty());
  int32_t result = -1;
  for (uint32_t variant : {7u, 5u, 0u, 0x16u, 0xFFFFFu}) {
    Bytes bad = block;
    const uint32_t word = (HeaderOf(block) & 0xFFF) | variant << 12;
    for (int i = 0; i < 4; ++i) bad[i] = static_cast<uint8_t>(word >> (8 * i));
    Decompress(bad, 1000, &result);
    EXPECT_EQ(result, 0) << variant;
  }
}

// Expected bytes worked out by following the model by hand (order 3, so the
// start chain is order 0 -> 1 -> 2 -> pending 3 and coding starts at order 2):
// byte 0 hits the order-2 chain context's single state with p = 16384 - 15581
// div 2 = 8594 on the scale 2^14, the end then misses the new order-3
// context's state (p = 16384 - 7999 div 3) and escapes through order 0
// (interval 255..256 of 256). A first byte coded in order 0 would cost ~8 bits.
TEST(PpmdVectors, OneByteZeroIsCodedInTheChainContext) {
  const Bytes block = Compress(Bytes{0x00}, 3, 10);
  EXPECT_EQ(block, (Bytes{0x92, 0x60, 0x00, 0x00, 0x86, 0x31, 0xE5, 0x8E, 0x00}));
  EXPECT_EQ(Decompress(block, 1), Bytes{0x00});
}

// 'A' misses the order-2 chain state (interval 8594..16384), skips the
// one-state order-1 context (nothing new to offer) and is found in order 0
// among 255 unmasked symbols (interval 64..65 of 256). The update gives the
// order-2 and order-1 contexts a second state; the end then escapes order 0
// where 'A' now has frequency 5 (interval 260..261 of 261).
TEST(PpmdVectors, OneByteMissEscapesToOrderZero) {
  const Bytes block = Compress(Bytes{0x41}, 3, 10);
  EXPECT_EQ(block, (Bytes{0x92, 0x60, 0x00, 0x00, 0xA5, 0x2F, 0x16, 0x36, 0x00, 0x00}));
  EXPECT_EQ(Decompress(block, 1), Bytes{0x41});
}

TEST(PpmdBounds, DecoderStopsAtTheExpectedLength) {
  const Bytes text = TextLike(5000, 3);
  const Bytes block = Compress(text, 5, 25);
  int32_t result = -1;
  Decompress(block, 4999, &result);
  EXPECT_EQ(result, 0) << "a stream that holds more than the block fails";
  EXPECT_EQ(Decompress(block, 6000, &result), text);
  EXPECT_EQ(result, 5000) << "a larger buffer gets what the stream holds";
  Decompress(block, 0, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(PpmDecompress(block.data(), 3, Bytes(10).data(), 10), 0) << "no whole header";
}

TEST(PpmdBounds, EncoderNeverWritesPastItsBuffer) {
  const Bytes noise = RandomBytes(20000, 11);
  for (int32_t capacity : {3, 4, 9, 1000, 19000}) {
    Bytes out(capacity + 64, 0xA5);
    EXPECT_EQ(PpmCompress(noise.data(), 20000, out.data(), capacity, 5, 25), 0) << capacity;
    for (size_t i = capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << "byte " << i << " of " << capacity;
  }
  // Random bytes still fit the block layer's buffer of n + n div 20 + 50.
  const Bytes block = Compress(noise, 13, 50);
  ASSERT_FALSE(block.empty());
  EXPECT_EQ(Decompress(block, 20000), noise);
}

TEST(PpmdBounds, RefusesParametersOutsideTheFormat) {
  const Bytes text = TextLike(100, 1);
  Bytes out(200);
  for (auto [order, memory] : {std::pair{0, 10}, {17, 10}, {3, 0}, {3, 257}})
    EXPECT_EQ(PpmCompress(text.data(), 100, out.data(), 200, order, memory), 0) << order << "/" << memory;
}
