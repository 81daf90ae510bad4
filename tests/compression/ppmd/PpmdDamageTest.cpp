// Damaged and hostile blocks: the decoder must neither crash nor hang nor
// write past its buffer, and a block cut short must fail.
#include <gtest/gtest.h>

#include "compression/ppmd/Ppmd.h"
#include "tests/compression/ppmd/PpmdTestData.h"

using namespace pictavo;
using namespace pictavo::test;

namespace {
constexpr uint8_t kCanary = 0xC3;

// Decodes into a buffer with a guard zone behind it and checks the zone.
int32_t GuardedDecode(const Bytes& block, int32_t expected) {
  Bytes out(static_cast<size_t>(expected) + 256, kCanary);
  const int32_t got = PpmDecompress(block.data(), static_cast<int32_t>(block.size()), out.data(), expected);
  for (size_t i = expected; i < out.size(); ++i) {
    EXPECT_EQ(out[i], kCanary) << "written past the buffer at " << i;
    if (out[i] != kCanary) break;
  }
  EXPECT_GE(got, 0);
  EXPECT_LE(got, expected);
  return got;
}

struct Sample {
  Bytes data;
  Bytes block;
};

std::vector<Sample> Samples() {
  std::vector<Sample> samples;
  const std::pair<Bytes, int> inputs[] = {{TextLike(30000, 61), 3}, {Records(30000, 62), 5},
                                          {RandomBytes(8000, 63), 13}, {TextLike(30000, 64), 13}};
  for (const auto& [data, order] : inputs) samples.push_back({data, Compress(data, order, 1)});
  return samples;
}
}  // namespace

TEST(PpmdDamage, TruncatedBlocksFail) {
  for (const Sample& s : Samples()) {
    ASSERT_FALSE(s.block.empty());
    const int32_t n = static_cast<int32_t>(s.data.size());
    for (size_t keep : {size_t{4}, size_t{5}, size_t{8}, s.block.size() / 3, s.block.size() / 2,
                        s.block.size() - 5, s.block.size() - 2, s.block.size() - 1}) {
      const Bytes cut(s.block.begin(), s.block.begin() + keep);
      EXPECT_EQ(GuardedDecode(cut, n), 0) << "kept " << keep << " of " << s.block.size();
    }
  }
}

// Without a check value of its own the coder cannot see every flipped bit (the
// block checksum does that); what it owes is a bounded, harmless result: 0, or
// fewer bytes than expected, or the original when the bit did not matter.
TEST(PpmdDamage, FlippedBitsGiveBoundedResults) {
  Generator g(71);
  int failed = 0, total = 0;
  for (const Sample& s : Samples()) {
    const int32_t n = static_cast<int32_t>(s.data.size());
    for (int trial = 0; trial < 40; ++trial) {
      Bytes bad = s.block;
      const size_t at = 4 + g.Below(static_cast<uint32_t>(bad.size() - 4));
      bad[at] ^= static_cast<uint8_t>(1 << g.Below(8));
      const int32_t got = GuardedDecode(bad, n);
      ++total;
      if (got != n) ++failed;
    }
  }
  EXPECT_GT(failed, total * 3 / 4) << "most flips must be noticed";
}

TEST(PpmdDamage, GarbageAfterAValidHeaderIsHarmless) {
  Generator g(81);
  for (int trial = 0; trial < 200; ++trial) {
    Bytes junk = RandomBytes(4 + g.Below(3000), 1000 + trial);
    const uint32_t order = g.Below(16), memory = g.Below(4);  // up to 4 MiB keeps the test quick
    const uint32_t word = order | memory << 4 | 6u << 12;
    for (int i = 0; i < 4; ++i) junk[i] = static_cast<uint8_t>(word >> (8 * i));
    GuardedDecode(junk, 1 + static_cast<int32_t>(g.Below(100000)));
  }
}
