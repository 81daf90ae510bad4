// zlib blocks are packed by zlib and decoded by another decoder. These tests
// hold the decoder to zlib's own inflate: every stream shape zlib makes gives
// the same bytes, and every damaged block that zlib's inflate (header, window,
// Adler-32, no more bytes than the record) refuses is refused here too.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "compression/block/BlockCompression.h"
#include "tests/support/SampleFiles.h"
#include "tests/support/TestData.h"

using namespace pictavo;

namespace {

using Bytes = std::vector<uint8_t>;

// A zlib stream of `in` as zlib makes it. With `piece` > 0 the input goes in
// pieces of that size, each ended by `flush`: the stream then holds empty
// stored blocks between the pieces and, after the last, an empty final block.
Bytes ZlibPack(const Bytes& in, int level, int strategy = Z_DEFAULT_STRATEGY, size_t piece = 0,
               int flush = Z_SYNC_FLUSH) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
  Bytes out(deflateBound(&s, static_cast<uLong>(in.size())) + 64 * (in.size() / std::max<size_t>(piece, 1) + 2));
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  size_t at = 0;
  do {
    const size_t n = piece ? std::min(piece, in.size() - at) : in.size() - at;
    s.next_in = const_cast<Bytef*>(in.data() + at);
    s.avail_in = static_cast<uInt>(n);
    at += n;
    EXPECT_EQ(deflate(&s, piece ? flush : Z_FINISH), piece ? Z_OK : Z_STREAM_END);
  } while (at < in.size());
  if (piece) {
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  }
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// What zlib's inflate makes of a block given `room` bytes: the output, or
// nothing when the stream is damaged, truncated or would give more.
std::optional<Bytes> ZlibInflate(const Bytes& block, size_t room) {
  z_stream s{};
  if (inflateInit2(&s, 15) != Z_OK) return std::nullopt;
  Bytes out(room + 1);
  s.next_in = const_cast<Bytef*>(block.data());
  s.avail_in = static_cast<uInt>(block.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(room + 1);  // one spare byte shows "more than room"
  const int rc = inflate(&s, Z_FINISH);
  const size_t produced = s.total_out;
  inflateEnd(&s);
  if (rc != Z_STREAM_END || produced > room || produced == 0) return std::nullopt;
  out.resize(produced);
  return out;
}

// The block path under test, both entry points; they must agree.
std::optional<Bytes> Decode(const Bytes& block, int32_t expected, uint8_t type) {
  std::unique_ptr<uint8_t[]> out;
  int32_t length = expected;
  const bool ok =
      DecompressBlock(block.data(), static_cast<int32_t>(block.size()), out, length, type) == BlockResult::Ok;
  Bytes into(static_cast<size_t>(std::max(expected, 1)));
  int32_t intoLength = 0;
  DecompressBlockInto(block.data(), static_cast<int32_t>(block.size()), into.data(), expected, intoLength, type);
  EXPECT_EQ(ok ? length : 0, intoLength);
  if (!ok) {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 0);
    return std::nullopt;
  }
  const Bytes result(out.get(), out.get() + length);
  EXPECT_TRUE(std::equal(result.begin(), result.end(), into.begin()));
  return result;
}

struct Sample {
  const char* name;
  Bytes data;
};

// Text, binary that packs (a program), a photograph (packs a little) and noise
// (does not pack: deflate falls back to stored blocks), each a full block of
// the type's size where the file is long enough, and a short text, which
// zlib packs with the fixed codes.
std::vector<Sample> Samples(uint8_t type) {
  const size_t block = static_cast<size_t>(BlockSizeForType(type));
  Bytes text = test::SampleFile(test::kSampleText);
  const Bytes words = test::TextBytes(block - std::min(block, text.size()), 3);
  text.insert(text.end(), words.begin(), words.end());
  return {
      {"text", text},
      {"program", test::SampleFile(test::kSampleExecutable, block)},
      {"photograph", test::SampleFile(test::kSampleJpeg, block)},
      {"noise", test::NoiseBytes(block, 5)},
      {"short text", test::TextBytes(200, 9)},
  };
}

struct Shape {
  const char* name;
  int strategy;
  size_t piece;
  int flush;
};

const Shape kShapes[] = {
    {"one call", Z_DEFAULT_STRATEGY, 0, Z_NO_FLUSH},
    {"sync flush every 64 KiB", Z_DEFAULT_STRATEGY, 65536, Z_SYNC_FLUSH},
    {"full flush every 100000 bytes", Z_DEFAULT_STRATEGY, 100000, Z_FULL_FLUSH},
    {"fixed codes only", Z_FIXED, 0, Z_NO_FLUSH},
    {"run-length matches only", Z_RLE, 0, Z_NO_FLUSH},
};

const struct {
  uint8_t type;
  int level;
} kLevels[] = {{1, 1}, {2, 5}, {5, 9}};

}  // namespace

// Every sample at each type's level, in each stream shape, decodes to its
// bytes: to exactly the recorded length, and to the true length when the
// record has room to spare; one byte less than the data fails.
TEST(ZlibDecode, StreamsZlibMakesDecodeToTheirBytes) {
  for (const auto& level : kLevels) {
    for (const Sample& sample : Samples(level.type)) {
      for (const Shape& shape : kShapes) {
        SCOPED_TRACE(std::string(sample.name) + ", level " + std::to_string(level.level) + ", " + shape.name);
        const Bytes block = ZlibPack(sample.data, level.level, shape.strategy, shape.piece, shape.flush);
        const auto size = static_cast<int32_t>(sample.data.size());
        const auto exact = Decode(block, size, level.type);
        ASSERT_TRUE(exact.has_value());
        EXPECT_TRUE(*exact == sample.data);
        const auto roomy = Decode(block, size + 4096, level.type);
        ASSERT_TRUE(roomy.has_value());
        EXPECT_EQ(roomy->size(), sample.data.size());
        EXPECT_FALSE(Decode(block, size - 1, level.type).has_value());
      }
    }
  }
}

// zlib's level 0 (stored deflate blocks) is no type of ours, but a reader
// meets it in blocks made elsewhere.
TEST(ZlibDecode, StoredDeflateBlocksDecode) {
  const Bytes data = test::TextBytes(300000, 4);  // more than one stored block of 65535
  const auto out = Decode(ZlibPack(data, 0), 300000, 2);
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(*out == data);
}

// Damage at fixed places: every one is refused, as zlib's inflate refuses it.
TEST(ZlibDecode, DamagedBlocksAreRefusedAsZlibRefusesThem) {
  struct Damage {
    const char* name;
    void (*apply)(Bytes&);
  };
  const Damage damages[] = {
      {"header only", [](Bytes& b) { b.resize(2); }},
      {"cut in the middle", [](Bytes& b) { b.resize(b.size() / 2); }},
      {"cut inside the deflate data's end", [](Bytes& b) { b.resize(b.size() - 5); }},
      {"check value missing", [](Bytes& b) { b.resize(b.size() - 4); }},
      {"check value cut", [](Bytes& b) { b.resize(b.size() - 1); }},
      {"check value, first byte wrong", [](Bytes& b) { b[b.size() - 4] ^= 0x01; }},
      {"check value, last byte wrong", [](Bytes& b) { b[b.size() - 1] ^= 0x80; }},
      {"byte a third in flipped", [](Bytes& b) { b[b.size() / 3] ^= 0xFF; }},
      {"byte in the middle flipped", [](Bytes& b) { b[b.size() / 2] ^= 0x10; }},
      {"first deflate byte flipped", [](Bytes& b) { b[2] ^= 0x06; }},  // block type 3: reserved
      {"preset dictionary flag", [](Bytes& b) { b[1] ^= 0x20; }},
      {"window of 64 KiB", [](Bytes& b) { b[0] = 0x88, b[1] = 0x1C; }},  // $881C is a multiple of 31
  };
  for (const auto& level : kLevels) {
    for (const char* which : {"text", "photograph", "short text"}) {
      const auto samples = Samples(level.type);
      const Sample& sample = *std::find_if(samples.begin(), samples.end(),
                                           [&](const Sample& s) { return std::string(s.name) == which; });
      const Bytes block = ZlibPack(sample.data, level.level);
      for (const Damage& damage : damages) {
        SCOPED_TRACE(std::string(which) + ", level " + std::to_string(level.level) + ", " + damage.name);
        Bytes damaged = block;
        damage.apply(damaged);
        const auto size = static_cast<int32_t>(sample.data.size());
        ASSERT_FALSE(ZlibInflate(damaged, sample.data.size()).has_value()) << "the damage must be real";
        EXPECT_FALSE(Decode(damaged, size, level.type).has_value());
      }
    }
  }
}

// Random damage, one to four bytes: the block path accepts exactly the blocks
// zlib's inflate accepts, with the same bytes, and never writes past the
// record's length.
TEST(ZlibDecode, RandomDamageIsJudgedAsZlibJudgesIt) {
  std::mt19937 gen(20);
  for (const auto& level : kLevels) {
    for (const Bytes& data : {test::TextBytes(20000, 6), test::Records(20000, 8)}) {
      const Bytes block = ZlibPack(data, level.level);
      int refused = 0;
      for (int round = 0; round < 300; ++round) {
        Bytes damaged = block;
        const int changes = 1 + static_cast<int>(gen() % 4);
        for (int i = 0; i < changes; ++i) damaged[gen() % damaged.size()] = static_cast<uint8_t>(gen());
        if (gen() % 4 == 0) damaged.resize(gen() % damaged.size());
        const size_t room = data.size() - (gen() % 2);  // also a record one byte short
        const auto want = ZlibInflate(damaged, room);
        const auto got = Decode(damaged, static_cast<int32_t>(room), level.type);
        ASSERT_EQ(got.has_value(), want.has_value()) << "level " << level.level << ", round " << round;
        if (got) {
          EXPECT_TRUE(*got == *want);
        }
        refused += !got;
      }
      EXPECT_GT(refused, 200);  // the damage mostly tells
    }
  }
}
