// Opening and reading compressed stored files: the header a new stream writes,
// reads and seeks over blocks, the chain repair, progress, statistics, the
// block cache, and hand-damaged files that must fail cleanly.
#include <cstring>

#include "tests/storage/filesystem/streams/StreamsFixture.h"
#include "tests/support/StoredFiles.h"

using namespace pictavo;
using namespace pictavo::test;

TEST(CompressedRead, NewType1StreamWritesItsHeaderOnly) {
  Storage st;
  { TSFSFileStream s(st.get(), "n", kCreate, "", "", "", 1); }
  // All bytes not set by head must be zero, and the stored file must end after these 128 bytes,
  // since no block has been written.
  std::vector<uint8_t> expected(128, 0);
  const uint8_t head[] = {'A', 'A', 'C', 'S', 0x00, 0x00, 0x08, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x40, 1};
  std::copy(std::begin(head), std::end(head), expected.begin());
  EXPECT_EQ(RawBytes(*st, "n"), expected);

  TSFSFileStream s(st.get(), "n", kReadOnly);
  EXPECT_EQ(s.Stream().CompressionType(), 1);
  EXPECT_EQ(s.GetSize(), 0);
  // With no data there is nothing to divide by, and the ratio is given as 0.
  EXPECT_EQ(s.Stream().CompressionRatio(), 0);
  uint8_t b;
  EXPECT_EQ(s.Read(&b, 1), 0);
}

TEST(CompressedRead, ReadAcrossABlockBoundaryJoinsBothBlocks) {
  Storage st;
  const auto data = TextBytes(kType1Block + 1000);
  WriteStored(*st, "f", data, 1);
  TSFSFileStream s(st.get(), "f", kReadOnly);
  ASSERT_EQ(s.Stream().Blocks().ItemCount(), 2);
  uint8_t out[10];
  s.SetPosition(kType1Block - 5);
  ASSERT_EQ(s.Read(out, 10), 10);
  EXPECT_TRUE(std::equal(out, out + 10, data.begin() + kType1Block - 5));
  EXPECT_EQ(s.Position(), kType1Block + 5);
  EXPECT_EQ(s.Stream().CurrentBlock(), 1);
}

TEST(CompressedRead, SeekClampsBelowZeroAndMayPassTheEnd) {
  Storage st;
  WriteStored(*st, "f", TextBytes(1000), 1);
  TSFSFileStream s(st.get(), "f", kReadOnly);
  EXPECT_EQ(s.Seek(-5, soBeginning), 0);
  EXPECT_EQ(s.Seek(10, soEnd), 1010);
  uint8_t b[4];
  EXPECT_EQ(s.Read(b, 4), 0);
  EXPECT_EQ(s.Seek(-20, soCurrent), 990);
  EXPECT_EQ(s.Read(b, 4), 4);
  EXPECT_EQ(s.Seek(7, 9), 994);  // an unknown origin leaves the position
}

TEST(CompressedRead, AlteredChecksumFailsOnlyItsBlock) {
  Storage st;
  const auto data = TextBytes(2 * kType1Block + 100);
  WriteStored(*st, "f", data, 1);
  const auto raw = RawBytes(*st, "f");
  const int64_t second = ChainOffsets(raw)[1];
  PatchU32(*st, "f", second + 8, RecordAt(raw, second).Checksum ^ 0x0101);

  TSFSFileStream s(st.get(), "f", kReadOnly);
  std::vector<uint8_t> out(100);
  s.SetPosition(kType1Block + 10);
  EXPECT_EQ(MessageOf([&] { s.Read(out.data(), 100); }), "TSFSAdvancedFileStream.LoadBlock - decompression crc error.");
  for (int64_t at : {int64_t{0}, int64_t{2} * kType1Block}) {
    s.SetPosition(at);
    ASSERT_EQ(s.Read(out.data(), 100), 100);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + at));
  }
}

TEST(CompressedRead, ShortChainIsCutWhereTheNextRecordShouldBegin) {
  Storage st;
  const auto data = TextBytes(kType1Block + 500);
  WriteStored(*st, "f", data, 1);
  const auto chainEnd = static_cast<int64_t>(RawBytes(*st, "f").size());
  PatchRaw(*st, "f", chainEnd, "trailing bytes", 14);  // fewer than a record
  PatchU32(*st, "f", 12, 5);                           // BlockCount 5 over a chain of 2

  // Read only: the repair cannot write, so opening fails with the error of
  // whichever write of the storage meets it first.
  st.Reopen(kReadOnly);
  EXPECT_NE(MessageOf([&] { TSFSFileStream s(st.get(), "f", kReadOnly); }), "(nothing raised)");

  st.Reopen(kReadWrite);
  {
    TSFSFileStream s(st.get(), "f", kReadOnly);
    EXPECT_EQ(s.Stream().Blocks().ItemCount(), 2);
    EXPECT_EQ(ReadStream(s), data);
  }
  const auto after = RawBytes(*st, "f");
  EXPECT_EQ(HeaderOf(after).BlockCount(), 2);
  EXPECT_EQ(static_cast<int64_t>(after.size()), chainEnd);
}

// A last record that points far beyond the file ends the chain there; the
// repair must not grow the file to where it points.
TEST(CompressedRead, RepairNeverGrowsTheFile) {
  Storage st;
  auto bytes = HandMadeStream(16, {TextBytes(16), TextBytes(16, 2), TextBytes(8, 3)});
  const size_t end = bytes.size();
  // The header now claims four blocks where three exist, so opening the file follows the link of
  // the last record.
  le::PutI32(&bytes[12], 4);
  // Found from a second, undamaged stream with the same contents, so the changed block count plays
  // no part in the search.
  const int64_t last = ChainOffsets(HandMadeStream(16, {TextBytes(16), TextBytes(16, 2), TextBytes(8, 3)}))[2];
  le::PutU32(&bytes[static_cast<size_t>(last) + 12], 0x7FFFFFF0u);
  PutRaw(*st, "f", bytes);
  {
    TSFSFileStream s(st.get(), "f", kReadOnly);
    EXPECT_EQ(s.Stream().Blocks().ItemCount(), 3);
    // The three blocks that remain hold 16 + 16 + 8 bytes.
    EXPECT_EQ(s.GetSize(), 40);
  }
  const auto after = RawBytes(*st, "f");
  EXPECT_EQ(after.size(), end);
  EXPECT_EQ(HeaderOf(after).BlockCount(), 3);
}

TEST(CompressedRead, ProgressRunsFromZeroToHundredPerBlock) {
  Storage st;
  WriteStored(*st, "f", TextBytes(3 * kType1Block), 1);
  TSFSFileStream s(st.get(), "f", kReadOnly);
  std::vector<double> seen;
  s.OnProgress = [&](TStream& sender, double p) {
    EXPECT_EQ(&sender, &s.Stream());
    seen.push_back(p);
  };
  std::vector<uint8_t> out(3 * kType1Block);
  ASSERT_EQ(s.Read(out.data(), static_cast<int32_t>(out.size())), static_cast<int32_t>(out.size()));
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], 0);
  EXPECT_EQ(seen[1], 0);
  EXPECT_NEAR(seen[2], 100.0 / 3, 1e-9);
  EXPECT_NEAR(seen[3], 200.0 / 3, 1e-9);
  EXPECT_EQ(seen[4], 100);
  s.Stream().NoProgress = true;
  seen.clear();
  s.SetPosition(0);
  s.Read(out.data(), 10);
  EXPECT_TRUE(seen.empty());
}

TEST(CompressedRead, StatisticsSumThePackedBlocks) {
  Storage st;
  WriteStored(*st, "zeros", std::vector<uint8_t>(2 * kType1Block, 0), 1);
  WriteStored(*st, "noise", NoiseBytes(100000), 1);
  TSFSFileStream z(st.get(), "zeros", kReadOnly), n(st.get(), "noise", kReadOnly);
  const auto& blocks = z.Stream().Blocks();
  EXPECT_EQ(z.Stream().CompressedSize(), blocks.Header(0).PackedSize + blocks.Header(1).PackedSize);
  EXPECT_GT(z.Stream().CompressionRatio(), 99);
  EXPECT_LT(n.Stream().CompressionRatio(), 0);  // noise packs larger than it was
}

// The cache must return exactly what a fresh load would, also after the same
// stream rewrote or cut the block.
TEST(CompressedRead, CachedBlocksFollowWritesAndCuts) {
  Storage st;
  const auto data = TextBytes(3 * kType1Block);
  WriteStored(*st, "f", data, 1);
  TSFSFileStream s(st.get(), "f", kReadWrite);
  EXPECT_EQ(ReadStream(s, 4096), data);
  EXPECT_GT(s.Stream().CachedBlockCount(), 0u);

  s.SetPosition(100);
  s.WriteBuffer("XYZ", 3);
  s.SetSize(kType1Block + 10);
  s.SetSize(2 * kType1Block);  // the bytes behind the cut come back as zeros
  auto expected = data;
  std::memcpy(expected.data() + 100, "XYZ", 3);
  expected.resize(kType1Block + 10);
  expected.resize(2 * kType1Block, 0);
  EXPECT_EQ(ReadStream(s, 4096), expected);
  TSFSFileStream fresh(st.get(), "f", kReadOnly);
  EXPECT_EQ(ReadStream(fresh), expected);
}

// Hand-made files with one damaged field. Blocks of 16 bytes keep them small:
// block 0 at 128, block 1 behind it, block 2 (8 bytes) last.
struct Damage {
  const char* what;
  // Changes one copy of the good stream; at holds the offset of each block's record.
  void (*apply)(std::vector<uint8_t>& bytes, const std::vector<int64_t>& at);
  bool failsAtOpen;
  int64_t failingPosition;  // a read here raises; reads elsewhere succeed
  const char* message;
};

void PutField(std::vector<uint8_t>& b, int64_t offset, int32_t v) { le::PutI32(&b[static_cast<size_t>(offset)], v); }

// Record fields are reached from at[i]: packed size at 0, unpacked size at 4, next offset at 12.
// The other offsets lie in the header: block size at 4, block count at 12, extension at 23.
// Dividing the failing position by 16 gives the damaged block, so 20 means block 1. The distance
// at[1] - at[0] includes block 0's own record and so is too large for its data. The looping chain
// also gets a huge block count, so that the count doesn't end the walk first.
const Damage kDamages[] = {
    {"unpacked size above the block size", [](auto& b, auto& at) { PutField(b, at[2] + 4, 17); }, false, 32,
     "TSFSAdvancedFileStream.LoadBlock - invalid block record, block = 2."},
    {"negative unpacked size", [](auto& b, auto& at) { PutField(b, at[2] + 4, -1); }, false, 32,
     "TSFSAdvancedFileStream.LoadBlock - invalid block record, block = 2."},
    {"block before the last not full", [](auto& b, auto& at) { PutField(b, at[0] + 4, 15); }, false, 3,
     "TSFSAdvancedFileStream.Read - invalid block record, block = 0."},
    {"packed size beyond the file", [](auto& b, auto& at) { PutField(b, at[2], 100000); }, false, 33,
     "TSFSAdvancedFileStream.LoadBlock - block data lies beyond its room in the stored file, block = 2."},
    {"packed size over the next record", [](auto& b, auto& at) { PutField(b, at[0], int32_t(at[1] - at[0])); },
     false, 0, "TSFSAdvancedFileStream.LoadBlock - block data lies beyond its room in the stored file, block = 0."},
    {"packed size 0", [](auto& b, auto& at) { PutField(b, at[1], 0); }, false, 20,
     "TSFSAdvancedFileStream.LoadBlock - invalid block record, block = 1."},
    {"block size 0", [](auto& b, auto&) { PutField(b, 4, 0); }, true, 0,
     "TSFSAdvancedFileStream.LoadHeader - invalid block size = 0."},
    {"negative block size", [](auto& b, auto&) { PutField(b, 4, -16); }, true, 0,
     "TSFSAdvancedFileStream.LoadHeader - invalid block size = -16."},
    {"absurd block size", [](auto& b, auto&) { PutField(b, 4, 0x7FFFFFFF); }, true, 0,
     "TSFSAdvancedFileStream.LoadHeader - invalid block size = 2147483647."},
    {"negative header extension", [](auto& b, auto&) { PutField(b, 23, -64); }, true, 0,
     "TSFSAdvancedFileStream.LoadHeader - invalid header extension = -64."},
    {"chain loops back", [](auto& b, auto& at) { PutField(b, at[1] + 12, 128); PutField(b, 12, 0x7FFFFFFF); }, true,
     0, "TSFSAdvancedFileStream.LoadHeader - the block chain does not advance after block 1."},
    {"chain stands still", [](auto& b, auto& at) { PutField(b, at[0] + 12, int32_t(at[0])); }, true, 0,
     "TSFSAdvancedFileStream.LoadHeader - the block chain does not advance after block 0."},
};

TEST(CompressedRead, DamagedRecordsFailTheReadThatMeetsThem) {
  const std::vector<std::vector<uint8_t>> blocks = {TextBytes(16, 1), TextBytes(16, 2), TextBytes(8, 3)};
  std::vector<uint8_t> logical;
  for (const auto& b : blocks) logical.insert(logical.end(), b.begin(), b.end());
  const auto good = HandMadeStream(16, blocks);
  // Taken from the good stream, because the links in a damaged one may no longer lead to the
  // records.
  const auto at = ChainOffsets(good);
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.what);
    Storage st;
    auto bytes = good;
    d.apply(bytes, at);
    PutRaw(*st, "f", bytes);
    if (d.failsAtOpen) {
      EXPECT_EQ(MessageOf([&] { TSFSFileStream s(st.get(), "f", kReadOnly); }), d.message);
      continue;
    }
    TSFSFileStream s(st.get(), "f", kReadOnly);
    uint8_t out[4];
    s.SetPosition(d.failingPosition);
    EXPECT_EQ(MessageOf([&] { s.Read(out, 4); }), d.message);
    PackedBlock fetched;  // the extraction's way to the block fails alike
    EXPECT_EQ(MessageOf([&] { s.Stream().FetchBlock(static_cast<int32_t>(d.failingPosition / 16), fetched); }),
              d.message);
    // Damage in block 0 is checked against offset 20 in block 1, damage in a later block against
    // offset 4 in block 0.
    const int64_t intact = d.failingPosition < 16 ? 20 : 4;  // inside another block
    s.SetPosition(intact);
    ASSERT_EQ(s.Read(out, 4), 4);
    EXPECT_TRUE(std::equal(out, out + 4, logical.begin() + intact));
  }
}

// A reader of many blocks (the extraction) hands the same buffer back block
// after block: one too small is replaced, one with room is filled again.
TEST(CompressedRead, FetchedBlocksReuseAKeptBufferThatHasRoom) {
  // The first two blocks hold the same bytes and pack to the same size, so the buffer made for
  // block 0 is just large enough for block 1.
  const std::vector<std::vector<uint8_t>> blocks = {TextBytes(16, 1), TextBytes(16, 1), TextBytes(8, 3)};
  Storage st;
  PutRaw(*st, "f", HandMadeStream(16, blocks));
  TSFSFileStream s(st.get(), "f", kReadOnly);
  PackedBlock block;
  block.Data.reset(new uint8_t[1]);
  // Capacity has to state the true size of Data, since it decides whether the buffer is used again
  // or replaced.
  block.Capacity = 1;  // too small for any block here
  std::vector<const uint8_t*> buffers;
  for (int32_t i = 0; i < 3; ++i) {
    s.Stream().FetchBlock(i, block);
    ASSERT_GE(block.Capacity, static_cast<size_t>(block.Record.PackedSize));
    std::vector<uint8_t> out(static_cast<size_t>(block.Record.UnpackedSize));
    s.Stream().Codec().UnpackInto(block, out.data());
    EXPECT_EQ(out, blocks[static_cast<size_t>(i)]) << i;
    // Notes the address after each fetch; equal addresses at the end mean that the buffer made for
    // block 0 served all three.
    buffers.push_back(block.Data.get());
  }
  EXPECT_EQ(buffers[1], buffers[0]);
  EXPECT_EQ(buffers[2], buffers[0]);
}

TEST(CompressedRead, TruncatedStoredFileFailsInsteadOfReadingShort) {
  Storage st;
  auto bytes = HandMadeStream(16, {TextBytes(16), TextBytes(16, 2), TextBytes(8, 3)});
  // The records stay whole, so the file still opens. The loss shows only when block 2, which
  // begins at position 32, is read.
  bytes.resize(bytes.size() - 3);  // the last block's data is cut short
  PutRaw(*st, "f", bytes);
  TSFSFileStream s(st.get(), "f", kReadOnly);
  uint8_t out[8];
  s.SetPosition(32);
  EXPECT_EQ(MessageOf([&] { s.Read(out, 8); }),
            "TSFSAdvancedFileStream.LoadBlock - block data lies beyond its room in the stored file, block = 2.");
}
