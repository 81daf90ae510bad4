// Round trips through the coder on real and generated data, at the orders and
// memories the block types use, and through model restarts.
#include <gtest/gtest.h>

#include "compression/ppmd/Ppmd.h"
#include "tests/compression/ppmd/PpmdTestData.h"
#include "tests/support/SampleFiles.h"

using namespace pictavo;
using namespace pictavo::test;

namespace {
struct Setting {
  int order, memory;
};
constexpr Setting kBlockTypes[] = {{3, 10}, {5, 25}, {13, 50}};

void ExpectRoundTrip(const Bytes& data, const std::string& what) {
  for (const Setting& s : kBlockTypes) {
    const Bytes block = Compress(data, s.order, s.memory);
    ASSERT_FALSE(block.empty()) << what << " order " << s.order;
    EXPECT_LE(block.size(), data.size() + data.size() / 20 + 50);
    int32_t result = -1;
    EXPECT_TRUE(Decompress(block, static_cast<int32_t>(data.size()), &result) == data)
        << what << " order " << s.order << " returned " << result;
  }
}
}  // namespace

TEST(PpmdRoundTrip, FilesOnTheMachine) {
  for (const char* path : {kSampleText, kSampleExecutable, kSampleJpeg, kSamplePng})
    ExpectRoundTrip(SampleFile(path, 1 << 20), path);
}

TEST(PpmdRoundTrip, GeneratedData) {
  ExpectRoundTrip(RandomBytes(300000, 5), "random bytes");
  ExpectRoundTrip(Runs(300000, 6), "runs");
  ExpectRoundTrip(Bytes(200000, 0x00), "zeros");
  ExpectRoundTrip(Bytes(200000, 0xFF), "one byte 0xFF");
  ExpectRoundTrip(Records(300000, 8), "records");
  ExpectRoundTrip(TextLike(300000, 9), "text");
  ExpectRoundTrip(Bytes{0x7F}, "one byte");
}

TEST(PpmdRoundTrip, LargestBlock) {
  // 1.5 MiB, the block size of the strongest types: text, records and noise.
  Bytes data = TextLike(700000, 21);
  const Bytes records = Records(600000, 22), noise = RandomBytes(1572864 - 1300000, 23);
  data.insert(data.end(), records.begin(), records.end());
  data.insert(data.end(), noise.begin(), noise.end());
  ASSERT_EQ(data.size(), 1572864u);
  ExpectRoundTrip(data, "1.5 MiB block");
}

TEST(PpmdRoundTrip, OrdersTheDecoderAccepts) {
  const Bytes data = TextLike(60000, 31);
  Bytes mixed = Records(30000, 32);
  mixed.insert(mixed.end(), data.begin(), data.end());
  for (int order = 1; order <= 16; ++order) {
    const Bytes block = Compress(mixed, order, 1);
    ASSERT_FALSE(block.empty()) << order;
    EXPECT_TRUE(Decompress(block, static_cast<int32_t>(mixed.size())) == mixed) << order;
  }
}

// With 1 MiB of model memory the model runs out and restarts. Until then it
// takes the same decisions as with 50 MiB, so the coded bytes agree up to a
// point and differ after it; the block still decodes exactly.
TEST(PpmdRoundTrip, OutOfMemoryRestartsBothSides) {
  Bytes data = Records(400000, 41);
  const Bytes text = TextLike(400000, 42), noise = RandomBytes(200000, 43);
  data.insert(data.end(), text.begin(), text.end());
  data.insert(data.end(), noise.begin(), noise.end());
  const Bytes small = Compress(data, 13, 1);
  const Bytes large = Compress(data, 13, 50);
  ASSERT_FALSE(small.empty());
  ASSERT_FALSE(large.empty());
  size_t same = 4;
  while (same < small.size() && same < large.size() && small[same] == large[same]) ++same;
  EXPECT_GT(same, 1000u) << "the small model agreed until it ran out";
  EXPECT_LT(same, std::min(small.size(), large.size())) << "the small model never ran out";
  EXPECT_TRUE(Decompress(small, static_cast<int32_t>(data.size())) == data);
  EXPECT_TRUE(Decompress(large, static_cast<int32_t>(data.size())) == data);
}

TEST(PpmdRoundTrip, ModelMemoryIsReusedCleanly) {
  // The same block coded after other blocks (other sizes, other memories)
  // gives the same bytes: nothing of an earlier coding leaks into the next.
  const Bytes data = TextLike(100000, 51);
  for (int memory : {1, 25}) {
    const Bytes first = Compress(data, 5, memory);
    Compress(RandomBytes(300000, 52), 13, memory);  // fills 1 MiB to the brim
    Compress(Records(50000, 53), 3, 10);
    Compress(RandomBytes(50000, 54), 5, memory);
    EXPECT_EQ(Compress(data, 5, memory), first) << memory;
  }
}
