// bzip2 blocks are packed and decoded by our own coders. These tests hold the
// decoder to libbz2's: every stream libbz2 makes, at every
// block-size digit, gives the same bytes; damaged streams are refused as
// libbz2 refuses them; and hand-built streams, each with one field out of
// range and the CRCs still right, are refused for that field alone.
#include <gtest/gtest.h>

#include <bzlib.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "compression/block/BZip2Decoder.h"
#include "compression/block/BlockCompression.h"
#include "compression/block/KeptMemory.h"
#include "tests/support/SampleFiles.h"
#include "tests/support/TestData.h"

using namespace pictavo;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kPhotograph = "/usr/share/wallpapers/Path/contents/images/1920x1080.jpg";  // 910 KB

Bytes LibPack(const Bytes& in, int digit) {
  Bytes out(in.size() + in.size() / 100 + 600);
  auto length = static_cast<unsigned>(out.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                                     reinterpret_cast<char*>(const_cast<uint8_t*>(in.data())),
                                     static_cast<unsigned>(in.size()), digit, 0, 0),
            BZ_OK);
  out.resize(length);
  return out;
}

// libbz2's verdict with `room` bytes of output: nothing for a damaged or
// truncated stream or one that gives more.
std::optional<Bytes> LibDecode(const Bytes& block, size_t room) {
  Bytes out(std::max<size_t>(room, 1));
  auto length = static_cast<unsigned>(room);
  if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &length,
                                 reinterpret_cast<char*>(const_cast<uint8_t*>(block.data())),
                                 static_cast<unsigned>(block.size()), 0, 0) != BZ_OK ||
      length == 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

// Ours, straight (with the thread's memory) and through the block path of
// type 9 (the decoder takes the digit from the stream) with memory kept by
// the caller, which every stream of these tests, of any size and damage,
// leaves to the next: the two must agree.
std::optional<Bytes> Decode(const Bytes& block, size_t room) {
  static KeptMemory callersMemory;
  Bytes out(room + 1, 0xEE);
  const int32_t produced = BZip2Decode(block.data(), static_cast<int32_t>(block.size()), out.data(),
                                       static_cast<int32_t>(room));
  EXPECT_EQ(out[room], 0xEE) << "written past the capacity";
  Bytes viaBlock(room + 1);
  int32_t viaBlockLength = -1;
  DecompressBlockInto(block.data(), static_cast<int32_t>(block.size()), viaBlock.data(), static_cast<int32_t>(room),
                      viaBlockLength, 9, &callersMemory);
  EXPECT_EQ(viaBlockLength, produced);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + std::max(produced, 0), viaBlock.begin()));
  if (produced == 0) return std::nullopt;
  out.resize(static_cast<size_t>(produced));
  return out;
}

struct Sample {
  const char* name;
  Bytes data;
};

// Real text and a photograph (bzip2 barely shrinks it: the Huffman decoding
// and the inverse rotation then carry the time), records and noise, each
// more than one block at the small digits.
std::vector<Sample> RealSamples() {
  Bytes text = test::SampleFile(test::kSampleText);
  const Bytes words = test::TextBytes(400000, 3);
  text.insert(text.end(), words.begin(), words.end());
  return {
      {"text", text},
      {"photograph", test::SampleFile(kPhotograph)},
      {"records", test::Records(300000, 8)},
      {"noise", test::NoiseBytes(250000, 5)},
  };
}

Bytes Repeat(size_t n, uint8_t value) { return Bytes(n, value); }

Bytes EveryByteValue(int copies) {
  Bytes out;
  for (int v = 0; v < 256; ++v) out.insert(out.end(), static_cast<size_t>(copies), static_cast<uint8_t>(v));
  return out;
}

// Runs of 1 to 300 equal bytes: every count of the final run form and the
// byte after a full run of 4 + 255.
Bytes RunsOfEveryLength() {
  Bytes out;
  for (int n = 1; n <= 300; ++n) out.insert(out.end(), static_cast<size_t>(n), static_cast<uint8_t>(n * 7));
  return out;
}

std::vector<Sample> SmallSamples() {
  return {
      {"one byte", Repeat(1, 0x42)},
      {"4 equal bytes", Repeat(4, 0)},
      {"5 equal bytes", Repeat(5, 0xFF)},
      {"4 + 255 equal bytes", Repeat(259, 'a')},
      {"4 + 255 + 1 equal bytes", Repeat(260, 'a')},
      {"2 MB of one byte", Repeat(2000000, 'z')},
      {"every byte value", EveryByteValue(1)},
      {"every byte value 5 times", EveryByteValue(5)},
      {"runs of every length", RunsOfEveryLength()},
      {"runs", test::Runs(200000, 4)},
  };
}

void ExpectDecodes(const Sample& sample, int digit) {
  SCOPED_TRACE(std::string(sample.name) + ", digit " + std::to_string(digit));
  const Bytes block = LibPack(sample.data, digit);
  const auto exact = Decode(block, sample.data.size());
  ASSERT_TRUE(exact.has_value());
  EXPECT_TRUE(*exact == sample.data);
  const auto roomy = Decode(block, sample.data.size() + 1000);
  ASSERT_TRUE(roomy.has_value());
  EXPECT_EQ(roomy->size(), sample.data.size());
  EXPECT_FALSE(Decode(block, sample.data.size() - 1).has_value()) << "one byte too small";
}

// ---- hand-built streams ----

class BitWriter {
public:
  void Put(uint64_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (count_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
      ++count_;
    }
  }
  Bytes Take() const { return bytes_; }

private:
  Bytes bytes_;
  size_t count_ = 0;
};

uint32_t BitwiseCrc(const Bytes& data) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t b : data) {
    crc ^= static_cast<uint32_t>(b) << 24;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return ~crc;
}

// What to get wrong in a hand-built one-block stream.
struct Fault {
  const char* name;
  int origPtrAdd = 0;
  int tables = 2;
  int selectorsAdd = 0;
  int selectorCount = -1;  // when set: the count written, whatever the symbols need
  int selectorValue = 0;  // move-to-front index written for every selector
  bool randomised = false;
  bool emptyByteMap = false;
  int firstLength = -1;  // when set: the first table's start length
  bool oversubscribed = false;
  uint32_t blockCrcXor = 0;
  uint32_t combinedCrcXor = 0;
};

// One block of the last column `column` with its original row and block
// CRC: move-to-front, zero runs in bijective base 2, and one complete code of
// near-equal lengths for every table.
Bytes CraftColumn(const Bytes& column, size_t origPtr, uint32_t crc, const Fault& fault) {
  bool used[256] = {};
  for (uint8_t b : column) used[b] = true;
  Bytes order;
  for (int v = 0; v < 256; ++v)
    if (used[v]) order.push_back(static_cast<uint8_t>(v));
  const int alphabet = static_cast<int>(order.size()) + 2;

  std::vector<int> symbols;
  size_t zeros = 0;
  auto flushZeros = [&] {
    for (; zeros > 0; zeros = (zeros - 1) / 2) symbols.push_back((zeros - 1) % 2);  // RUNA = 0, RUNB = 1
  };
  for (const uint8_t b : column) {
    const auto at = std::find(order.begin(), order.end(), b) - order.begin();
    if (at == 0) {
      ++zeros;
      continue;
    }
    flushZeros();
    symbols.push_back(static_cast<int>(at) + 1);
    order.erase(order.begin() + at);
    order.insert(order.begin(), b);
  }
  flushZeros();
  symbols.push_back(alphabet - 1);

  int shortLength = 0;
  while ((2 << shortLength) <= alphabet) ++shortLength;  // 2^short <= alphabet < 2^(short+1)
  const int longCodes = 2 * (alphabet - (1 << shortLength));
  std::vector<int> lengths(static_cast<size_t>(alphabet));
  for (int s = 0; s < alphabet; ++s)
    lengths[static_cast<size_t>(s)] = fault.oversubscribed || s < alphabet - longCodes ? shortLength : shortLength + 1;
  std::vector<uint32_t> codes(lengths.size());
  for (uint32_t len = 1, code = 0; len <= 20; ++len, code <<= 1)
    for (size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s] == static_cast<int>(len)) codes[s] = code++;

  BitWriter w;
  w.Put(0x425A6831, 32);  // "BZh1"
  w.Put(0x314159265359, 48);
  w.Put(crc ^ fault.blockCrcXor, 32);
  w.Put(fault.randomised, 1);
  w.Put(origPtr + static_cast<size_t>(fault.origPtrAdd), 24);
  uint32_t ranges = 0;
  for (int r = 0; r < 16; ++r)
    for (int b = 0; b < 16; ++b)
      if (used[r * 16 + b] && !fault.emptyByteMap) ranges |= 0x8000u >> r;
  w.Put(ranges, 16);
  for (int r = 0; r < 16; ++r) {
    if (!(ranges & (0x8000u >> r))) continue;
    uint32_t bits = 0;
    for (int b = 0; b < 16; ++b)
      if (used[r * 16 + b]) bits |= 0x8000u >> b;
    w.Put(bits, 16);
  }
  w.Put(static_cast<uint32_t>(fault.tables), 3);
  const auto selectors = fault.selectorCount >= 0 ? static_cast<size_t>(fault.selectorCount)
                                                  : (symbols.size() + 49) / 50 + static_cast<size_t>(fault.selectorsAdd);
  w.Put(selectors, 15);
  for (size_t i = 0; i < selectors; ++i) {
    for (int k = 0; k < fault.selectorValue; ++k) w.Put(1, 1);
    w.Put(0, 1);
  }
  for (int t = 0; t < fault.tables; ++t) {
    int current = t == 0 && fault.firstLength >= 0 ? fault.firstLength : lengths[0];
    w.Put(static_cast<uint32_t>(current), 5);
    for (int want : lengths) {
      for (; current < want; ++current) w.Put(2, 2);  // "10": one longer
      for (; current > want; --current) w.Put(3, 2);  // "11": one shorter
      w.Put(0, 1);
    }
  }
  for (int s : symbols) w.Put(codes[static_cast<size_t>(s)], lengths[static_cast<size_t>(s)]);
  w.Put(0x177245385090, 48);
  w.Put(crc ^ fault.combinedCrcXor, 32);  // one block: the combined CRC is the block's
  return w.Take();
}

// The last column of `text`'s rotations, sorted by brute force, and the row
// of the text itself.
Bytes LastColumn(const Bytes& text, size_t& origPtr) {
  const size_t n = text.size();
  std::vector<size_t> rows(n);
  for (size_t i = 0; i < n; ++i) rows[i] = i;
  std::sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
    for (size_t k = 0; k < n; ++k) {
      const uint8_t x = text[(a + k) % n], y = text[(b + k) % n];
      if (x != y) return x < y;
    }
    return false;
  });
  Bytes column(n);
  for (size_t r = 0; r < n; ++r) {
    if (rows[r] == 0) origPtr = r;
    column[r] = text[(rows[r] + n - 1) % n];
  }
  return column;
}

// One block of `text` (no 4 equal bytes in a row, so the final run form
// never applies).
Bytes Craft(const Bytes& text, const Fault& fault) {
  size_t origPtr = 0;
  const Bytes column = LastColumn(text, origPtr);
  return CraftColumn(column, origPtr, BitwiseCrc(text), fault);
}

// What libbz2 gives for a one-block stream before it checks the block CRC.
Bytes LibOutputBeforeCrc(const Bytes& block, size_t room) {
  bz_stream s{};
  EXPECT_EQ(BZ2_bzDecompressInit(&s, 0, 0), BZ_OK);
  Bytes out(room);
  s.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(block.data()));
  s.avail_in = static_cast<unsigned>(block.size());
  s.next_out = reinterpret_cast<char*>(out.data());
  s.avail_out = static_cast<unsigned>(out.size());
  while (BZ2_bzDecompress(&s) == BZ_OK && s.avail_out > 0) {
  }
  out.resize(s.total_out_lo32);
  BZ2_bzDecompressEnd(&s);
  return out;
}

// Text with no 4 equal bytes in a row and more than 50 symbols.
Bytes CraftText() {
  const std::string s =
      "the page file keeps its pages; a page map names each page of a stored file, "
      "and the free-space map says which pages are free. Nothing else is kept.\n";
  return Bytes(s.begin(), s.end());
}

}  // namespace

TEST(BZip2Decode, RealDataAtEveryDigitDecodes) {
  for (const Sample& sample : RealSamples())
    for (int digit = 1; digit <= 9; ++digit) ExpectDecodes(sample, digit);
}

TEST(BZip2Decode, SmallInputsAndRunsDecode) {
  for (const Sample& sample : SmallSamples())
    for (int digit : {1, 9}) ExpectDecodes(sample, digit);
}

// Every prefix of a two-block stream is refused, down to the header.
TEST(BZip2Decode, TruncatedStreamsFail) {
  const Bytes data = test::TextBytes(150000, 12);
  const Bytes block = LibPack(data, 1);
  for (size_t cut = 0; cut < block.size(); cut += cut < 200 || block.size() - cut < 200 ? 1 : 37) {
    const Bytes prefix(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_FALSE(Decode(prefix, data.size()).has_value()) << cut;
  }
  EXPECT_TRUE(Decode(block, data.size()).has_value());
}

// Damage anywhere: one flipped bit, or random bytes with or without a cut.
// Our decoder accepts exactly what libbz2 accepts.
TEST(BZip2Decode, DamageIsJudgedAsLibbz2JudgesIt) {
  std::mt19937 gen(31);
  for (const Bytes& data : {test::TextBytes(30000, 6), test::Records(30000, 8), test::NoiseBytes(5000, 2)}) {
    const Bytes block = LibPack(data, 1);
    int refused = 0, rounds = 0;
    for (size_t bit = 0; bit < block.size() * 8; bit += 1 + gen() % 151, ++rounds) {
      Bytes damaged = block;
      damaged[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
      if (rounds % 3 == 1) damaged[gen() % damaged.size()] = static_cast<uint8_t>(gen());
      if (rounds % 5 == 2) damaged.resize(gen() % damaged.size());
      const auto want = LibDecode(damaged, data.size());
      const auto got = Decode(damaged, data.size());
      ASSERT_EQ(got.has_value(), want.has_value()) << "bit " << bit;
      if (got) {
        EXPECT_TRUE(*got == *want);
      }
      refused += !got;
    }
    EXPECT_GT(refused, rounds * 9 / 10);
  }
}

// Hand-built streams, each with one field wrong and everything else right.
TEST(BZip2Decode, EachOutOfRangeFieldIsRefused) {
  const Bytes text = CraftText();
  const Fault kFaults[] = {
      {.name = "origPtr one past the end", .origPtrAdd = static_cast<int>(text.size())},
      {.name = "origPtr far out", .origPtrAdd = 0xFFFFFF - static_cast<int>(text.size())},
      {.name = "one table", .tables = 1},
      {.name = "seven tables", .tables = 7},
      {.name = "no selectors", .selectorCount = 0},
      {.name = "a selector short", .selectorsAdd = -1},
      {.name = "selector beyond the tables", .selectorValue = 2},
      {.name = "randomised block", .randomised = true},
      {.name = "no byte used", .emptyByteMap = true},
      {.name = "code length 0", .firstLength = 0},
      {.name = "code length 21", .firstLength = 21},
      {.name = "oversubscribed code", .oversubscribed = true},
      {.name = "block CRC", .blockCrcXor = 1},
      {.name = "combined CRC", .combinedCrcXor = 0x80000000},
  };
  const Bytes good = Craft(text, {.name = "none"});
  ASSERT_EQ(LibDecode(good, text.size()), text) << "the hand-built stream is sound";
  ASSERT_EQ(Decode(good, text.size()), text);
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.name);
    const Bytes bad = Craft(text, fault);
    EXPECT_FALSE(Decode(bad, text.size()).has_value());
    // libbz2 still undoes the randomising, whose first change falls after
    // byte 618: a short block decodes there.
    if (!fault.randomised) {
      EXPECT_FALSE(LibDecode(bad, text.size()).has_value());
    }
  }
}

// A column that no text has (two of its bytes swapped): the rotation's rows
// then fall into several cycles, and the one through the original row is
// shorter than the block, of a length that need not divide it. libbz2 walks
// as many steps as the block has bytes from the original row, around that
// cycle again and again; with the CRC of what that gives, the stream is
// sound to libbz2, and ours must give the same bytes.
TEST(BZip2Decode, ColumnsOfNoTextDecodeAsLibbz2DecodesThem) {
  const Bytes text = CraftText();
  const size_t n = text.size();
  size_t origPtr = 0;
  const Bytes sound = LastColumn(text, origPtr);
  const size_t room = n * 64;
  int differing = 0;
  for (size_t a = 0; a < 40; ++a) {
    SCOPED_TRACE(a);
    Bytes column = sound;
    const size_t b = (a * 37 + 11) % n;
    if (column[a] == column[b]) continue;
    std::swap(column[a], column[b]);
    const Bytes unchecked = CraftColumn(column, origPtr, 0, {.name = "CRC 0"});
    const Bytes given = LibOutputBeforeCrc(unchecked, room);
    ASSERT_FALSE(given.empty());
    const uint32_t crc = BitwiseCrc(given);
    const Bytes stream = CraftColumn(column, origPtr, crc, {.name = "CRC of libbz2's output"});
    const auto want = LibDecode(stream, room);
    ASSERT_TRUE(want.has_value());
    EXPECT_EQ(Decode(stream, room), want);
    differing += *want != text;
  }
  EXPECT_GT(differing, 10);
}
