// Our bzip2 encoder against libbz2: every stream it makes, at the digits of
// block types 7, 8 and 9, is read back by libbz2 and by our decoder, and is
// no more than 1 % larger than libbz2's stream of the same input, and all of
// them together are no larger than libbz2's.
#include <gtest/gtest.h>

#include <bzlib.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "compression/block/BZip2Decoder.h"
#include "compression/block/BZip2Encoder.h"
#include "compression/block/BlockCompression.h"
#include "tests/support/SampleFiles.h"

using namespace pictavo;

namespace {

using Bytes = std::vector<uint8_t>;

const int kDigits[] = {2, 6, 9};

Bytes Encode(const Bytes& in, int digit) {
  Bytes out(static_cast<size_t>(BZip2EncodeBound(static_cast<int64_t>(in.size()))));
  const int64_t length = BZip2Encode(in.data(), static_cast<int64_t>(in.size()), digit, out.data(),
                                     static_cast<int64_t>(out.size()));
  EXPECT_GT(length, 0);
  out.resize(static_cast<size_t>(length));
  return out;
}

size_t LibPackedLength(const Bytes& in, int digit) {
  Bytes out(in.size() + in.size() / 100 + 600);
  auto length = static_cast<unsigned>(out.size());
  char none = 0;  // libbz2 wants an address even for no input
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                                     in.empty() ? &none : reinterpret_cast<char*>(const_cast<uint8_t*>(in.data())),
                                     static_cast<unsigned>(in.size()), digit, 0, 0),
            BZ_OK);
  return length;
}

Bytes LibUnpack(const Bytes& packed, size_t size) {
  Bytes out(size + 1);
  auto length = static_cast<unsigned>(out.size());
  const int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &length,
                                            reinterpret_cast<char*>(const_cast<uint8_t*>(packed.data())),
                                            static_cast<unsigned>(packed.size()), 0, 0);
  EXPECT_EQ(rc, BZ_OK);
  out.resize(rc == BZ_OK ? length : 0);
  return out;
}

Bytes OurUnpack(const Bytes& packed, size_t size) {
  Bytes out(size + 1);
  const int32_t length = BZip2Decode(packed.data(), static_cast<int32_t>(packed.size()), out.data(),
                                     static_cast<int32_t>(out.size()));
  out.resize(static_cast<size_t>(length));
  return out;
}

Bytes Random(size_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

// Random bytes without a run of 4, so that the run step keeps every byte and
// a block holds exactly as many bytes as it takes.
Bytes RandomWithoutRuns(size_t size, uint32_t seed) {
  Bytes out = Random(size, seed);
  for (size_t i = 3; i < size; ++i)
    if (out[i] == out[i - 1] && out[i] == out[i - 2] && out[i] == out[i - 3]) out[i] ^= 1;
  return out;
}

Bytes Repeat(const std::string& piece, size_t size) {
  Bytes out;
  while (out.size() < size) out.insert(out.end(), piece.begin(), piece.end());
  out.resize(size);
  return out;
}

// Runs of every length the run step treats differently: under 4, 4, 5, the
// longest one count holds (255) and just beyond, and a long run.
Bytes Runs() {
  Bytes out;
  uint8_t b = 0;
  for (size_t length : {1, 2, 3, 4, 5, 6, 254, 255, 256, 259, 260, 510, 1000, 70000}) {
    out.insert(out.end(), length, b);
    b = static_cast<uint8_t>(b + 37);
  }
  return out;
}

struct Case {
  std::string name;
  Bytes data;
  int digit;  // 0: at every digit
};

std::vector<Case> Cases() {
  Bytes everyByte(256);
  for (int b = 0; b < 256; ++b) everyByte[static_cast<size_t>(b)] = static_cast<uint8_t>(b);
  std::vector<Case> cases = {
      {"empty", {}, 0},
      {"one byte", {0x42}, 0},
      {"every byte value", everyByte, 0},
      {"runs of every kind", Runs(), 0},
      {"one byte repeated", Bytes(1000000, 0), 0},
      {"random bytes", Random(300000, 7), 0},
      {"text file", test::SampleFile(test::kSampleText), 0},
      {"image file", test::SampleFile(test::kSamplePng), 0},
  };
  // Periodic blocks (their rotations repeat) and sizes around each digit's
  // block limit: one whole block, then a second of one byte.
  for (int digit : kDigits) {
    const size_t block = static_cast<size_t>(digit) * 100000;
    cases.push_back({"ab repeated", Repeat("ab", block), digit});
    cases.push_back({"a sentence repeated", Repeat("the quick brown fox jumps over the lazy dog. ", block), digit});
    for (size_t size : {block - 100, block - 20, block - 19, block - 18, block})
      cases.push_back({"block limit " + std::to_string(size), RandomWithoutRuns(size, digit), digit});
  }
  return cases;
}

}  // namespace

TEST(BZip2Encode, StreamsReadBackAndAreNoLargerThanLibbz2s) {
  size_t ours = 0, theirs = 0;
  for (const Case& c : Cases()) {
    for (int digit : kDigits) {
      if (c.digit != 0 && c.digit != digit) continue;
      SCOPED_TRACE(c.name + " at digit " + std::to_string(digit));
      const Bytes packed = Encode(c.data, digit);
      ASSERT_GE(packed.size(), 4u);
      EXPECT_EQ(std::string(packed.begin(), packed.begin() + 4), "BZh" + std::to_string(digit));
      EXPECT_EQ(LibUnpack(packed, c.data.size()), c.data);
      if (!c.data.empty()) {
        EXPECT_EQ(OurUnpack(packed, c.data.size()), c.data);
      }
      const size_t lib = LibPackedLength(c.data, digit);
      EXPECT_LE(packed.size(), lib + lib / 100 + 16);
      ours += packed.size();
      theirs += lib;
    }
  }
  EXPECT_LE(ours, theirs);
}

TEST(BZip2Encode, RefusesArgumentsOutOfRangeAndTooSmallOutput) {
  const Bytes text = Repeat("some text to pack ", 5000);
  Bytes out(100000);
  for (int digit : {0, 10, -1})
    EXPECT_EQ(BZip2Encode(text.data(), static_cast<int64_t>(text.size()), digit, out.data(), 100000), 0);
  const int64_t length = BZip2Encode(text.data(), static_cast<int64_t>(text.size()), 9, out.data(), 100000);
  ASSERT_GT(length, 0);
  EXPECT_EQ(BZip2Encode(text.data(), static_cast<int64_t>(text.size()), 9, out.data(), length - 1), 0);
  EXPECT_EQ(BZip2Encode(text.data(), static_cast<int64_t>(text.size()), 9, out.data(), length), length);
}

// Each thread keeps its own working memory: threads packing different data at
// once must not disturb each other.
TEST(BZip2Encode, ThreadsPackAtOnce) {
  const Bytes inputs[] = {Random(400000, 1), Repeat("abcabcabd", 400000), test::SampleFile(test::kSampleText)};
  Bytes packed[3];
  {
    std::vector<std::thread> threads;
    for (int k = 0; k < 3; ++k)
      threads.emplace_back([&, k] {
        for (int round = 0; round < 3; ++round) packed[k] = Encode(inputs[k], kDigits[round]);
      });
    for (auto& t : threads) t.join();
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(LibUnpack(packed[k], inputs[k].size()), inputs[k]) << k;
}
