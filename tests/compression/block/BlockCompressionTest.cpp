/*
 * Checks packing and unpacking of single blocks by type number: block sizes, results for bad
 * arguments, round trips, the exact bytes of each format's header, damaged input and exchange with
 * outside tools. Tests build input with the generators or sample files, run it through the
 * Compress and Decompress helpers, and judge the Block that comes back. A failed call is expected
 * to leave a null buffer and a length of 0, which ExpectFailed verifies. Generators use fixed
 * seeds, so a failing case repeats with the same bytes. The tests that run shell commands are left
 * out on Windows.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "compression/block/Adler32.h"
#include "compression/block/BlockCompression.h"
#include "tests/support/TempDir.h"
#include "tests/support/SampleFiles.h"

using namespace pictavo;
using pictavo::test::ReadAll;
using pictavo::test::TempDir;
using pictavo::test::WriteAll;

namespace {

using Bytes = std::vector<uint8_t>;

// The text the committed fixtures were made from: words picked by a linear
// congruential generator, 12000 bytes.
Bytes WordText(size_t size, uint32_t seed = 20240601) {
  // The list holds 20 words, matching the modulus below. Changing a word, its place or the count
  // changes the output, and the committed fixtures would no longer equal WordText(12000).
  static const char* const kWords[] = {"image", "storage", "page",   "block", "stream", "viewer", "folder",
                                       "name",  "file",    "data",   "header", "record", "the",   "of",
                                       "and",   "a",       "to",     "in",     "is",     "with"};
  std::string out;
  uint32_t x = seed;
  while (out.size() < size) {
    // The unsigned product wraps modulo 2^32 and the mask keeps 31 bits, so the sequence is the
    // same on every platform. The word choice uses bits 16 and up, because the low bits of such a
    // generator repeat after short cycles.
    x = (x * 1103515245u + 12345u) & 0x7fffffffu;
    out += kWords[(x >> 16) % 20];
    if (((x >> 8) & 7) == 0) out += std::to_string(x % 1000);
    out += (x & 15) == 0 ? '\n' : ' ';
  }
  // The loop overshoots by up to one word, its number and a separator. Cutting gives the exact
  // size asked for, so the last word may be incomplete.
  out.resize(size);
  return Bytes(out.begin(), out.end());
}

// The standard fixes mt19937's output for a given seed, so these bytes are the same with every
// library. The cast keeps the low 8 bits of each 32-bit draw.
Bytes RandomBytes(size_t size, uint32_t seed = 7) {
  std::mt19937 gen(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

Bytes TextFile() { return test::SampleFile(test::kSampleText); }
Bytes ImageFile() { return test::SampleFile(test::kSamplePng); }

// Result of one call with the buffer it owns. The unique_ptr makes it movable but not copyable;
// tests that need to alter the bytes take a copy through Content().
struct Block {
  BlockResult result = BlockResult::Ok;
  bool ok = false;
  std::unique_ptr<uint8_t[]> data;
  int32_t length = 0;
  // A null buffer gives an empty vector whatever the length says, so comparing the content of a
  // failed block with real data fails cleanly instead of reading through null.
  Bytes Content() const { return data ? Bytes(data.get(), data.get() + length) : Bytes(); }
};

Block Compress(const Bytes& in, uint8_t type) {
  Block b;
  b.result = CompressBlock(in.data(), static_cast<int32_t>(in.size()), b.data, b.length, type);
  b.ok = b.result == BlockResult::Ok;
  return b;
}

Block Decompress(const Bytes& in, int32_t expected, uint8_t type) {
  Block b;
  // The length goes in as the size the caller expects and comes back as the size produced. With
  // 10001 going in for a 10000-byte text, 10000 comes out.
  b.length = expected;
  b.result = DecompressBlock(in.data(), static_cast<int32_t>(in.size()), b.data, b.length, type);
  b.ok = b.result == BlockResult::Ok;
  return b;
}

// A failed operation leaves no buffer and a length of 0.
void ExpectFailed(const Block& b) {
  EXPECT_FALSE(b.ok);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.length, 0);
}

// The order matters: header tests pair these entries by index with their tables of expected header
// bytes.
const uint8_t kZlibTypes[] = {1, 2, 5};
const uint8_t kBZip2Types[] = {7, 8, 9};

// Level 0 stands for "not a zlib type" here, which lets RoundTrip use the result directly as a
// condition.
int ZlibLevelOf(uint8_t type) { return type == 1 ? 1 : type == 2 ? 5 : type == 5 ? 9 : 0; }

// zlib's own one-shot deflate at `level` with the block format's settings.
size_t ZlibPackedLength(const Bytes& in, int level) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The bound is asked for after deflateInit2 so that it fits these settings. With that much room
  // a single Z_FINISH call can complete the stream, which the check for Z_STREAM_END relies on.
  Bytes out(deflateBound(&s, static_cast<uLong>(in.size())));
  s.next_in = const_cast<Bytef*>(in.data());
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  const size_t length = s.total_out;
  deflateEnd(&s);
  return length;
}

Bytes ZlibUncompress(const Block& packed, size_t size) {
  // The spare byte lets a stream that is one byte too long decode and then differ in size. An
  // error returns an empty vector, which cannot equal the non-empty data it is compared with.
  Bytes out(size + 1);
  uLongf length = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &length, packed.data.get(), static_cast<uLong>(packed.length)) != Z_OK) return {};
  out.resize(length);
  return out;
}

}  // namespace

TEST(BlockSize, FollowsTheTypeTableAndDefaultsTo1MiB) {
  // The index is the type number: types 1, 6 and 7 use 512 KiB, types 4, 5 and 9 use 1.5 MiB.
  // Types 10 and 255 show the default for numbers without a method.
  const int32_t expected[] = {0x100000, 0x80000, 0x100000, 0x100000, 0x180000, 0x180000,
                              0x80000,  0x80000, 0x100000, 0x180000, 0x100000};
  for (int type = 0; type <= 10; ++type) EXPECT_EQ(BlockSizeForType(static_cast<uint8_t>(type)), expected[type]) << type;
  EXPECT_EQ(BlockSizeForType(255), 0x100000);
}

TEST(BlockSize, CompressionBufferStartsAtRoundedBound) {
  // The bounds fit length plus a tenth plus 12, rounded up to a multiple of 256: 1000 + 100 + 12 =
  // 1112, which becomes 5 * 256 = 1280.
  EXPECT_EQ(InitialCompressCapacity(1000), 1280);  // 1112 rounded up
  EXPECT_EQ(InitialCompressCapacity(1), 256);
  EXPECT_EQ(InitialCompressCapacity(0x180000), 1730304);  // 1730162 rounded up
}

TEST(BlockArguments, EmptyInputFailsForEveryType) {
  const Bytes empty;
  for (int type = 0; type <= 10; ++type) ExpectFailed(Compress(empty, static_cast<uint8_t>(type)));
}

TEST(BlockArguments, TypesAbove9AreNoMethod) {
  const Bytes text = WordText(500);
  // 10 is the first number without a method and 255 the largest a uint8_t holds. BlockSizeForType
  // still answers for such types, so a valid size does not mean the type can be packed.
  for (uint8_t type : {10, 11, 200, 255}) {
    ExpectFailed(Compress(text, type));
    ExpectFailed(Decompress(text, 500, type));
  }
}

TEST(BlockArguments, ExpectedLengthBelow1FailsWithoutLookingAtData) {
  const Bytes text = WordText(500);  // a stored block that would otherwise decode
  for (int32_t expected : {0, -1, INT32_MIN}) ExpectFailed(Decompress(text, expected, 0));
}

TEST(BlockArguments, EarlierOutputIsReleasedOnFailure) {
  // This fills b.data with a live buffer. The failing call below gets the same pointer and must
  // reset it, even though it is turned down before any decoding, so that stale output cannot pass
  // for a result.
  Block b = Compress(WordText(100), 1);
  ASSERT_TRUE(b.ok);
  int32_t length = 0;
  EXPECT_EQ(DecompressBlock(nullptr, 0, b.data, length, 1), BlockResult::NoInput);
  EXPECT_EQ(b.data, nullptr);
}

// Each failure says what it is, through both decoding entry points, so that
// callers can tell a damaged storage from a wrong record or a caller's slip.
TEST(BlockArguments, FailuresTellTheirKind) {
  const Bytes text = WordText(5000);
  const Bytes zlib = Compress(text, 2).Content();
  const Bytes bzip2 = Compress(text, 8).Content();
  Bytes flipped = zlib;
  flipped.back() ^= 0x55;  // its Adler-32
  struct Case {
    const char* name;
    Bytes packed;
    int32_t expected;
    uint8_t type;
    BlockResult result;
  };
  // An expected length of 0 counts as NoInput, just like missing bytes. The 4999 rows are one byte
  // short of the 5000-byte text, which separates OutputTooSmall from Damaged: the data is sound
  // there, only the room is lacking.
  const Case cases[] = {
      {"a type that names no method", text, 5000, 10, BlockResult::UnknownMethod},
      {"no room", text, 0, 0, BlockResult::NoInput},
      {"no bytes", {}, 5000, 2, BlockResult::NoInput},
      {"stored bytes longer than the record", text, 4999, 0, BlockResult::OutputTooSmall},
      {"a zlib block that decodes to more than the record", zlib, 4999, 2, BlockResult::OutputTooSmall},
      {"a zlib block whose check fails", flipped, 5000, 2, BlockResult::Damaged},
      {"a zlib block cut short", Bytes(zlib.begin(), zlib.begin() + 40), 5000, 2, BlockResult::Damaged},
      {"a bzip2 block cut short", Bytes(bzip2.begin(), bzip2.begin() + 40), 5000, 8, BlockResult::Damaged},
      {"bytes of another method", zlib, 5000, 8, BlockResult::Damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decompress(c.packed, c.expected, c.type).result, c.result);
    // At least one byte, so that the case with an expected length of 0 still passes a real pointer
    // and fails for its length alone.
    Bytes into(static_cast<size_t>(std::max(c.expected, 1)));
    // Starting at -1 proves that the call itself writes 0 on failure; a starting value of 0 would
    // hide a missing assignment.
    int32_t produced = -1;
    EXPECT_EQ(DecompressBlockInto(c.packed.empty() ? nullptr : c.packed.data(), static_cast<int32_t>(c.packed.size()),
                                  into.data(), c.expected, produced, c.type),
              c.result);
    EXPECT_EQ(produced, 0);
  }
  EXPECT_EQ(Compress(text, 10).result, BlockResult::UnknownMethod);
  EXPECT_EQ(Compress({}, 2).result, BlockResult::NoInput);
}

// Every method other than PPMd on text, an image file, random bytes, a run of
// one byte and a full block of the type's size.
class RoundTrip : public ::testing::TestWithParam<uint8_t> {};

TEST_P(RoundTrip, RealAndSyntheticData) {
  const uint8_t type = GetParam();
  struct Case {
    const char* name;
    Bytes data;
    bool shrinks;
  };
  std::vector<Case> cases = {
      {"text file", TextFile(), true},
      {"image file", ImageFile(), false},
      {"random bytes", RandomBytes(70000), false},
      {"run of one byte", Bytes(300000, 0xA5), true},
      {"single byte", Bytes(1, 0x42), false},
      {"full block", WordText(static_cast<size_t>(BlockSizeForType(type)), 99), true},
  };
  size_t packedTotal = 0, zlibTotal = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Block packed = Compress(c.data, type);
    ASSERT_TRUE(packed.ok);
    // Type 0 stores the bytes unchanged, so it is left out. The others must get below half the
    // size on data marked as shrinking; the PNG, the noise and the single byte are only required
    // to come back intact.
    if (type != 0 && c.shrinks) {
      EXPECT_LT(packed.length, static_cast<int32_t>(c.data.size()) / 2);
    }
    const Block unpacked = Decompress(packed.Content(), static_cast<int32_t>(c.data.size()), type);
    ASSERT_TRUE(unpacked.ok);
    EXPECT_EQ(unpacked.Content(), c.data);
    if (const int level = ZlibLevelOf(type)) {
      // zlib reads the block too. Blocks of another packer than zlib may be a
      // little larger than zlib's one by one, but all of them together are not.
      EXPECT_EQ(ZlibUncompress(packed, c.data.size()), c.data);
      const size_t zlibLength = ZlibPackedLength(c.data, level);
      // Each block may exceed zlib's by 1 % plus 16 bytes: 1000 bytes allow 1026. On tiny blocks
      // the percentage rounds to 0 and the 16 bytes are the whole allowance.
      EXPECT_LE(static_cast<size_t>(packed.length), zlibLength + zlibLength / 100 + 16);
      packedTotal += static_cast<size_t>(packed.length);
      zlibTotal += zlibLength;
    }
  }
  // For types that are not zlib both totals stay 0 and this holds trivially.
  EXPECT_LE(packedTotal, zlibTotal);
}

// Types 3, 4 and 6 are the PPMd ones and have their own test below. The name generator turns the
// uint8_t into digits, because to_string takes it as an int: type 7 becomes "Type7".
INSTANTIATE_TEST_SUITE_P(StoredZlibBZip2, RoundTrip, ::testing::Values(0, 1, 2, 5, 7, 8, 9),
                         [](const auto& info) { return "Type" + std::to_string(info.param); });

TEST(BlockFormat, StoredBlockIsTheBytesThemselves) {
  const Bytes text = WordText(777);
  EXPECT_EQ(Compress(text, 0).Content(), text);
}

// Small and large blocks alike (they may have different packers).
TEST(BlockFormat, ZlibHeaderNamesTheLevel) {
  // The two header bytes, read as one big-endian number, must be a multiple of 31: 0x785E = 30814
  // = 31 * 994. The top two bits of the second byte give the level class, here 0, 1 and 3.
  const uint8_t second[] = {0x01, 0x5E, 0xDA};  // levels 1, 5, 9 with a 2^15 window
  for (size_t size : {5000, 100000}) {
    const Bytes text = WordText(size);
    for (int i = 0; i < 3; ++i) {
      const Bytes packed = Compress(text, kZlibTypes[i]).Content();
      ASSERT_GE(packed.size(), 2u);
      EXPECT_EQ(packed[0], 0x78);
      EXPECT_EQ(packed[1], second[i]) << int(kZlibTypes[i]) << " " << size;
    }
  }
}

// Data that coding shrinks by less than a 1024th lies in deflate's stored
// form, 65,535-byte pieces each behind its final bit and LEN/NLEN, which every
// inflater reads; data that codes smaller stays coded. The fixture is noise
// with every n-th byte 0: coding saves about 30 bytes of 100,000 when n is
// 100, and 0.6 % when n is 32.
TEST(BlockFormat, DataThatHardlyPacksIsStoredInDeflatesStoredForm) {
  // Of 100,000 bytes, n = 100 zeroes 1000 and n = 32 zeroes 3125. A 1024th of the size is about 97
  // bytes, so savings of about 30 and 600 bytes fall on either side of the limit.
  const auto nearNoise = [](size_t every) {
    Bytes out = RandomBytes(100000);
    for (size_t i = 0; i < out.size(); i += every) out[i] = 0;
    return out;
  };
  // 2 header bytes, the data, two 5-byte piece heads and the 4-byte Adler-32 make 100,016. Two
  // pieces are needed because 100,000 = 65,535 + 34,465.
  const size_t storedSize = 2 + 100000 + 2 * 5 + 4;
  for (uint8_t type : {1, 2}) {
    SCOPED_TRACE(int(type));
    const Bytes hardly = nearNoise(100);
    const Bytes packed = Compress(hardly, type).Content();
    ASSERT_EQ(packed.size(), storedSize);
    // A first byte of 0 means stored and not final. LEN follows with its low byte first, 0xFFFF,
    // then NLEN, its complement, 0x0000.
    const Bytes firstPiece{0x00, 0xFF, 0xFF, 0x00, 0x00};
    EXPECT_EQ(Bytes(packed.begin() + 2, packed.begin() + 7), firstPiece);
    const Bytes lastPiece{0x01, 0xA1, 0x86, 0x5E, 0x79};  // 34,465 = 0x86A1 bytes
    // The second head lies behind the 2 header bytes, the first 5-byte head and 65,535 data bytes,
    // at offset 65,542. Its first byte is 1 because this piece ends the stream.
    EXPECT_EQ(Bytes(packed.begin() + 2 + 5 + 65535, packed.begin() + 2 + 5 + 65535 + 5), lastPiece);
    Bytes out(hardly.size());
    uLongf outLength = out.size();
    ASSERT_EQ(uncompress(out.data(), &outLength, packed.data(), packed.size()), Z_OK);
    EXPECT_EQ(out, hardly);
    // Coding should save about 600 bytes here; asking for more than 400 leaves some play while
    // still ruling out the stored form.
    EXPECT_LT(Compress(nearNoise(32), type).Content().size(), storedSize - 400);
  }
}

TEST(BlockFormat, BZip2HeaderNamesTheBlockSize) {
  const Bytes text = WordText(5000);
  // The digit is bzip2's block size in units of 100,000 bytes. The entries pair by index with
  // types 7, 8 and 9.
  const char* magic[] = {"BZh2", "BZh6", "BZh9"};
  for (int i = 0; i < 3; ++i) {
    const Bytes packed = Compress(text, kBZip2Types[i]).Content();
    ASSERT_GE(packed.size(), 4u);
    EXPECT_EQ(std::string(packed.begin(), packed.begin() + 4), magic[i]);
  }
}

TEST(BlockFormat, PpmdHeaderNamesOrderAndMemory) {
  const Bytes text = WordText(20000);
  // The low four bits hold the order field, the next eight the memory field, and the top four of
  // the 16 are 6. So 0x6184 splits into order field 4, memory field 0x18 and 6.
  const struct {
    uint8_t type;
    uint32_t header;
  } cases[] = {{3, 0x6184}, {4, 0x631C}, {6, 0x6092}};
  for (const auto& c : cases) {
    const Block packed = Compress(text, c.type);
    ASSERT_TRUE(packed.ok) << int(c.type);
    const Bytes b = packed.Content();
    ASSERT_GE(b.size(), 4u);
    // The header is stored low byte first. The cast on the top byte keeps its shift out of the
    // sign bit of int.
    EXPECT_EQ(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24, c.header) << int(c.type);
    EXPECT_EQ(Decompress(b, 20000, c.type).Content(), text);
  }
}

// The expected length comes from the block record; a block that decodes to
// more is damaged, one that decodes to less is reported with its true length.
TEST(DecompressLength, MoreThanExpectedFailsLessIsReported) {
  const Bytes text = WordText(10000);
  for (uint8_t type : {0, 1, 2, 5, 7, 8, 9}) {
    SCOPED_TRACE(int(type));
    const Bytes packed = Compress(text, type).Content();
    // One byte too few and far too few must both fail as a whole; no partial output is handed
    // back.
    ExpectFailed(Decompress(packed, 9999, type));
    ExpectFailed(Decompress(packed, 1, type));
    const Block exact = Decompress(packed, 10000, type);
    EXPECT_TRUE(exact.ok);
    EXPECT_EQ(exact.length, 10000);
    const Block roomy = Decompress(packed, 10001, type);
    EXPECT_TRUE(roomy.ok);
    // Vector equality compares sizes too, so this also proves that the length came back as 10000
    // and not 10001.
    EXPECT_EQ(roomy.Content(), text);
  }
}

// A damaged record may claim up to 2 GiB; a small zlib block cannot produce
// that much, so the buffer is sized by what the block can hold.
TEST(DecompressLength, HugeRecordedLengthDoesNotSizeTheZlibBuffer) {
  const Bytes text = WordText(1000);
  const Block b = Decompress(Compress(text, 1).Content(), INT32_MAX, 1);
  EXPECT_TRUE(b.ok);
  EXPECT_EQ(b.Content(), text);
}

TEST(DecompressDamage, TruncatedStreamsFail) {
  const Bytes text = WordText(30000);
  for (uint8_t type : {1, 2, 5, 7, 8, 9}) {
    const Bytes packed = Compress(text, type).Content();
    // The cuts range from inside the header to the last byte. For zlib types, dropping one byte
    // leaves the deflate data whole and only the Adler-32 incomplete, and that must fail as well.
    // The size_t casts give the list a single element type.
    for (size_t keep : {size_t(1), size_t(4), packed.size() / 2, packed.size() - 1}) {
      SCOPED_TRACE("type " + std::to_string(type) + " keeps " + std::to_string(keep));
      ExpectFailed(Decompress(Bytes(packed.begin(), packed.begin() + keep), 30000, type));
    }
  }
}

TEST(DecompressDamage, AlteredByteOrForeignDataFails) {
  const Bytes text = WordText(30000);
  for (uint8_t type : {1, 2, 5, 7, 8, 9}) {
    SCOPED_TRACE(int(type));
    Bytes packed = Compress(text, type).Content();
    // The middle byte lies in the coded data, so the change has to be noticed either while
    // decoding or by the checksum at the end.
    packed[packed.size() / 2] ^= 0x10;
    ExpectFailed(Decompress(packed, 30000, type));
    ExpectFailed(Decompress(text, 30000, type));
  }
}

// The zlib wrapper is read by the engine itself: its header, and the Adler-32
// of the output against the stream's last four bytes.
TEST(DecompressDamage, ZlibWrapperIsChecked) {
  const Bytes text = WordText(30000);
  const Bytes packed = Compress(text, 2).Content();
  // Offsets 0 and 1 are the header bytes 0x78 0x5E; the last four bytes are the Adler-32, high
  // byte first. XOR with a nonzero mask is sure to change the byte: 0x78 ^ 0x80 = 0xF8 keeps
  // method 8 but raises the window field from 7 to 15.
  struct Case {
    const char* what;
    size_t at;
    uint8_t xorWith;
    bool decodes;
  } cases[] = {
      {"check value", packed.size() - 1, 0x01, false},
      {"check value, first byte", packed.size() - 4, 0x80, false},
      {"method other than deflate", 0, 0x01, false},
      {"header check bits", 1, 0x01, false},
      {"preset dictionary", 1, 0x20, false},
      {"window above 32 KiB", 0, 0x80, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = packed;
    damaged[c.at] ^= c.xorWith;
    const Block b = Decompress(damaged, 30000, 2);
    EXPECT_EQ(b.ok, c.decodes);
  }
  Bytes trailing = packed;  // bytes after the stream are left alone, as zlib leaves them
  trailing.push_back(0x55);
  EXPECT_TRUE(Decompress(trailing, 30000, 2).ok);
}

TEST(Adler32, MatchesZlibAtEveryLengthAndStart) {
  std::mt19937 gen(5);
  Bytes data((1 << 20) + 100);
  for (auto& b : data) b = static_cast<uint8_t>(gen());
  const Bytes ones(200000, 0xFF);  // the largest sums the reduction must survive
  // The cast gives both list entries the type const Bytes*; without it the list mixes two pointer
  // types and does not compile.
  for (const Bytes* buffer : {static_cast<const Bytes*>(&data), &ones}) {
    // 5552 is the most bytes zlib sums before it must reduce modulo 65521 to stay within 32 bits,
    // so the lengths step across it. The last one, size - 3, ends exactly at the buffer's end
    // because reading starts at offset 3.
    for (size_t length : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(63), size_t(64), size_t(5551),
                          size_t(5552), size_t(5553), size_t(100000), buffer->size() - 3}) {
      // 1 is the usual Adler-32 start. In 0xFFF0FFF0 both halves are 65520, the largest remainder
      // modulo 65521, which brings the sums closest to overflow.
      for (uint32_t start : {1u, 0xFFF0FFF0u}) {
        const uint8_t* p = buffer->data() + 3;  // unaligned
        const uint32_t want = static_cast<uint32_t>(adler32(start, p, static_cast<uInt>(length)));
        EXPECT_EQ(Adler32(start, p, length), want) << length;
      }
    }
  }
}

// Mutated blocks must give false or at most the expected bytes, never a crash.
TEST(DecompressDamage, RandomMutationsStayInBounds) {
  const Bytes text = WordText(4000);
  // One generator serves both types in turn, so changing the types or the number of rounds also
  // changes the later mutations.
  std::mt19937 gen(11);
  for (uint8_t type : {1, 7}) {
    const Bytes packed = Compress(text, type).Content();
    for (int round = 0; round < 300; ++round) {
      Bytes damaged = packed;
      const int flips = 1 + static_cast<int>(gen() % 4);
      // A draw may hit the same place twice or write the value already there, so a block can stay
      // intact. That is why success is accepted below.
      for (int i = 0; i < flips; ++i) damaged[gen() % damaged.size()] = static_cast<uint8_t>(gen());
      const Block b = Decompress(damaged, 4000, type);
      if (b.ok) {
        EXPECT_LE(b.length, 4000);
      } else {
        ExpectFailed(b);
      }
    }
  }
}

// Blocks made by the reference tools, committed so that the Windows build
// decodes them too.
TEST(Interop, FixturesFromReferenceToolsDecode) {
  const std::string dir = PICTAVO_BLOCK_FIXTURES;
  // Size and default seed must stay as they are, since this text is rebuilt here to compare with
  // what the fixtures hold.
  const Bytes text = WordText(12000);
  const Bytes zlibBlock = ReadAll(dir + "/words.zlib");
  const Bytes bzip2Block = ReadAll(dir + "/words.bz2");
  ASSERT_FALSE(zlibBlock.empty());
  ASSERT_FALSE(bzip2Block.empty());
  // One block serves all three types because a zlib stream describes itself; the level matters
  // only when packing. The bzip2 header likewise carries its own block size.
  for (uint8_t type : kZlibTypes) EXPECT_EQ(Decompress(zlibBlock, 12000, type).Content(), text);
  for (uint8_t type : kBZip2Types) EXPECT_EQ(Decompress(bzip2Block, 12000, type).Content(), text);
}

#ifndef _WIN32
namespace {

// The shell's "command -v" exits with 0 when it finds the name. Its output is discarded, so only
// the exit status counts.
bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// True only when the command exits with 0. The string reaches the shell unquoted, so file paths
// put into it must contain no spaces or special characters.
bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// The trailing space lets callers append the input and output paths directly. Python exits with a
// nonzero status when zlib.decompress raises an error, which makes Shell return false.
const char kPyDecompress[] =
    "python3 -c 'import sys,zlib; open(sys.argv[2],\"wb\").write(zlib.decompress(open(sys.argv[1],\"rb\").read()))' ";
const char kPyCompress[] =
    "python3 -c 'import sys,zlib; open(sys.argv[2],\"wb\").write(zlib.compress(open(sys.argv[1],\"rb\").read(),int(sys.argv[3])))' ";

}  // namespace

TEST(Interop, ZlibBlocksMatchPython) {
  // A missing tool fails the test instead of skipping it, so the exchange with Python cannot go
  // unchecked unnoticed.
  ASSERT_TRUE(HaveTool("python3")) << "scripts/setup.sh installs python3";
  TempDir dir;
  const Bytes text = TextFile();
  const std::string plain = dir.File("plain"), packed = dir.File("packed"), back = dir.File("back");
  WriteAll(plain, text);
  for (uint8_t type : kZlibTypes) {
    SCOPED_TRACE(int(type));
    WriteAll(packed, Compress(text, type).Content());
    ASSERT_TRUE(Shell(kPyDecompress + packed + " " + back));
    EXPECT_EQ(ReadAll(back), text);
  }
  // The other direction: Python packs and the block path decodes. Level 0 yields stored deflate
  // pieces, and type 2 reads all four levels because the type does not limit the level it can
  // decode.
  for (int level : {0, 1, 6, 9}) {
    ASSERT_TRUE(Shell(kPyCompress + plain + " " + packed + " " + std::to_string(level)));
    EXPECT_EQ(Decompress(ReadAll(packed), static_cast<int32_t>(text.size()), 2).Content(), text) << level;
  }
}

TEST(Interop, BZip2BlocksMatchTheCommand) {
  ASSERT_TRUE(HaveTool("bzip2")) << "scripts/setup.sh installs bzip2";
  TempDir dir;
  const Bytes text = ImageFile();
  const std::string plain = dir.File("plain"), packed = dir.File("packed"), back = dir.File("back");
  WriteAll(plain, text);
  for (uint8_t type : kBZip2Types) {
    SCOPED_TRACE(int(type));
    WriteAll(packed, Compress(text, type).Content());
    // With -c the output goes to the redirected file, so bzip2 leaves its input in place and does
    // not need a .bz2 name.
    ASSERT_TRUE(Shell("bzip2 -d -c " + packed + " > " + back));
    EXPECT_EQ(ReadAll(back), text);
  }
  // Digits 1 and 5 are block sizes that none of the types pack with. Type 8 must still decode them
  // by following the digit in the stream.
  for (int digit : {1, 5, 9}) {
    ASSERT_TRUE(Shell("bzip2 -" + std::to_string(digit) + " -c " + plain + " > " + packed));
    EXPECT_EQ(Decompress(ReadAll(packed), static_cast<int32_t>(text.size()), 8).Content(), text) << digit;
  }
}
#endif
