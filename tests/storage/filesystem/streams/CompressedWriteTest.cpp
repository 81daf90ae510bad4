// Writing and resizing compressed stored files: the records a write leaves,
// where blocks go when they pack larger or smaller, cutting and growing, and
// writes that meet damaged records.
#include <cstring>
#include <random>

#include "tests/storage/filesystem/streams/StreamsFixture.h"

using namespace pictavo;
using namespace pictavo::test;

namespace {

// The file is made under kCreate, with compression type 1 unless told otherwise. In the form
// NewStream(...)->WriteBuffer(...) the temporary pointer closes the stream at the end of that
// statement, before the test looks at the stored bytes.
std::unique_ptr<TSFSFileStream> NewStream(Storage& st, const std::string& name, uint8_t type = 1) {
  return std::make_unique<TSFSFileStream>(st.get(), name, kCreate, "", "", "", type);
}

void WriteAt(TStream& s, int64_t at, const std::vector<uint8_t>& bytes) {
  s.SetPosition(at);
  s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace

TEST(CompressedWrite, TenBytesMakeOneRecordBehindTheHeader) {
  Storage st;
  const std::vector<uint8_t> ten = {'p', 'i', 'c', 't', 'u', 'r', 'e', 's', '!', '\n'};
  {
    auto s = NewStream(st, "f");
    EXPECT_EQ(s->Write(ten.data(), 10), 10);
    EXPECT_EQ(s->Stream().Blocks().ItemCount(), 1);
  }
  const auto raw = RawBytes(*st, "f");
  // The header takes 128 bytes and a record 16 more ahead of its packed data, so the data starts
  // at 144. The last record's NextBlockOffset must equal the file's length, the place where a next
  // block would go.
  const BlockRecord r = RecordAt(raw, 128);
  EXPECT_EQ(HeaderOf(raw).BlockCount(), 1);
  EXPECT_EQ(r.UnpackedSize, 10);
  EXPECT_EQ(r.Checksum, Crc16Arc(ten.data(), 10));
  EXPECT_EQ(r.NextBlockOffset, 144u + static_cast<uint32_t>(r.PackedSize));
  EXPECT_EQ(raw.size(), 144u + static_cast<size_t>(r.PackedSize));
  TSFSFileStream s(st.get(), "f", kReadOnly);
  EXPECT_EQ(ReadStream(s), ten);
}

TEST(CompressedWrite, ByteBehindAFullBlockAddsABlockAndLeavesTheFirst) {
  Storage st;
  const auto data = TextBytes(kType1Block);
  NewStream(st, "f")->WriteBuffer(data.data(), kType1Block);
  const auto before = RawBytes(*st, "f");
  {
    TSFSFileStream s(st.get(), "f", kReadWrite);
    WriteAt(s, kType1Block, {0x5A});
  }
  const auto after = RawBytes(*st, "f");
  ASSERT_GT(after.size(), before.size());
  // The header is left out of the comparison because its block count goes from 1 to 2. The old
  // record must stay untouched too: its NextBlockOffset already named the old end of the file,
  // where the new record now starts.
  EXPECT_TRUE(std::equal(before.begin() + 128, before.end(), after.begin() + 128));
  const auto at = ChainOffsets(after);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(at[1], static_cast<int64_t>(before.size()));
  EXPECT_EQ(RecordAt(after, at[1]).UnpackedSize, 1);
}

// Block 0 of three is rewritten so that it packs smaller (blocks 1 and 2 stay
// where they were) or larger (they move to lie right behind it).
TEST(CompressedWrite, LaterBlocksMoveOnlyWhenAnEarlierBlockPacksLarger) {
  for (bool larger : {false, true}) {
    SCOPED_TRACE(larger ? "larger" : "smaller");
    Storage st;
    auto data = TextBytes(3 * kType1Block);
    const auto noise = NoiseBytes(kType1Block);
    // Noise hardly packs and text packs well. The smaller case therefore starts with noise in
    // block 0 and puts text over it; the larger case goes the other way.
    if (!larger) std::copy(noise.begin(), noise.end(), data.begin());
    NewStream(st, "f")->WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    const auto before = ChainOffsets(RawBytes(*st, "f"));
    {
      TSFSFileStream s(st.get(), "f", kReadWrite);
      const auto block0 = larger ? noise : TextBytes(kType1Block, 9);
      WriteAt(s, 0, block0);
      std::copy(block0.begin(), block0.end(), data.begin());
    }
    const auto raw = RawBytes(*st, "f");
    const auto after = ChainOffsets(raw);
    const int64_t end0 = 128 + 16 + RecordAt(raw, 128).PackedSize;
    if (larger) {
      EXPECT_EQ(after[1], end0);
      EXPECT_EQ(after[2], after[1] + 16 + RecordAt(raw, after[1]).PackedSize);
    } else {
      EXPECT_EQ(after, before);
      EXPECT_LT(end0, after[1]);  // a gap that nothing reads
    }
    TSFSFileStream s(st.get(), "f", kReadOnly);
    EXPECT_EQ(ReadStream(s), data);
  }
}

TEST(CompressedWrite, ShrinkingKeepsWholeBlocksAndRepacksThePartOne) {
  const struct {
    int64_t newSize;
    int32_t blocks;
    int32_t lastUnpacked;
  } cases[] = {{524288, 1, 524288}, {600000, 2, 75712}, {10, 1, 10}, {0, 0, 0}};
  const auto data = TextBytes(1000000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.newSize);
    Storage st;
    NewStream(st, "f")->WriteBuffer(data.data(), 1000000);
    {
      TSFSFileStream s(st.get(), "f", kReadWrite);
      // 999000 lies behind each new size, so SetSize has to pull the position back to the new end.
      s.SetPosition(999000);
      s.SetSize(c.newSize);
      EXPECT_EQ(s.Position(), c.newSize);
    }
    const auto raw = RawBytes(*st, "f");
    const auto at = ChainOffsets(raw);
    ASSERT_EQ(static_cast<int32_t>(at.size()), c.blocks);
    if (c.blocks > 0) {
      const BlockRecord last = RecordAt(raw, at.back());
      EXPECT_EQ(last.UnpackedSize, c.lastUnpacked);
      // The stored file must end with the last record's packed data, so the bytes of dropped
      // blocks are cut off and not left behind.
      EXPECT_EQ(raw.size(), static_cast<size_t>(at.back() + 16 + last.PackedSize));
      EXPECT_EQ(last.NextBlockOffset, raw.size());
    } else {
      EXPECT_EQ(raw.size(), 128u);
    }
    TSFSFileStream s(st.get(), "f", kReadOnly);
    EXPECT_EQ(ReadStream(s), std::vector<uint8_t>(data.begin(), data.begin() + c.newSize));
  }
}

TEST(CompressedWrite, WritingBehindTheEndFillsTheGapWithZeros) {
  Storage st;
  const auto data = TextBytes(1000);
  auto s = NewStream(st, "f");
  s->WriteBuffer(data.data(), 1000);
  // This is position 1010. The write puts 0x77 there, bytes 1000 to 1009 become zeros, and the
  // size comes to 1011.
  s->Seek(10, soEnd);
  s->WriteBuffer("\x77", 1);
  EXPECT_EQ(s->GetSize(), 1011);
  EXPECT_EQ(s->Position(), 1011);
  auto expected = data;
  expected.resize(1010, 0);
  expected.push_back(0x77);
  EXPECT_EQ(ReadStream(*s), expected);
}

TEST(CompressedWrite, NothingChangesForAnEmptyWriteOrTheSameSize) {
  Storage st;
  const auto data = TextBytes(5000);
  NewStream(st, "f")->WriteBuffer(data.data(), 5000);
  const auto before = RawBytes(*st, "f");
  {
    TSFSFileStream s(st.get(), "f", kReadWrite);
    EXPECT_EQ(s.Write(data.data(), 0), 0);
    s.SetSize(5000);
  }
  EXPECT_EQ(RawBytes(*st, "f"), before);
}

TEST(CompressedWrite, GrowingBySetSizeAddsZeroBlocksWithoutProgress) {
  Storage st;
  auto s = NewStream(st, "f");
  s->WriteBuffer("abc", 3);
  int reports = 0;
  // The handler is set after the first write, so the count covers SetSize alone.
  s->OnProgress = [&](TStream&, double) { ++reports; };
  s->SetSize(3 * int64_t{kType1Block} + 7);
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(s->Position(), 3 * int64_t{kType1Block} + 7);
  auto expected = std::vector<uint8_t>(3 * kType1Block + 7, 0);
  std::memcpy(expected.data(), "abc", 3);
  TSFSFileStream fresh(st.get(), "f", kReadOnly);
  EXPECT_EQ(ReadStream(fresh), expected);
  EXPECT_EQ(fresh.Stream().Blocks().ItemCount(), 4);
}

TEST(CompressedWrite, WriteReportsEachBlockTwice) {
  Storage st;
  auto s = NewStream(st, "f");
  std::vector<double> seen;
  s->OnProgress = [&](TStream&, double p) { seen.push_back(p); };
  const auto data = TextBytes(2 * kType1Block);
  s->WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  const std::vector<double> expected = {0, 0, 50, 100, 100, 100};
  EXPECT_EQ(seen, expected);
}

// Many writes and cuts at odd places over 16-byte blocks, checked against a
// plain copy and against a stream opened afresh on the stored file.
TEST(CompressedWrite, RandomEditsMatchAPlainModel) {
  Storage st;
  // An empty compressed file with 16-byte blocks lets pieces of a few dozen bytes cross several
  // block borders.
  PutRaw(*st, "f", HandMadeStream(16, {}));
  std::vector<uint8_t> model;
  std::mt19937 rng(12345);
  {
    TSFSFileStream s(st.get(), "f", kReadWrite);
    for (int step = 0; step < 300; ++step) {
      const auto r = rng();
      if (r % 7 == 0) {
        const int64_t size = rng() % 400;
        s.SetSize(size);
        model.resize(static_cast<size_t>(size), 0);
      } else {
        // Up to 39 bytes past the end, so some writes leave a gap. The + 40 also keeps the divisor
        // above zero while the model is empty.
        const int64_t at = rng() % (model.size() + 40);
        // A piece has 1 to 70 bytes; 70 bytes that start at the last byte of a block touch six
        // blocks (1 + 4 * 16 + 5).
        const auto piece = (r % 3 == 0) ? NoiseBytes(1 + rng() % 70, r) : TextBytes(1 + rng() % 70, r);
        WriteAt(s, at, piece);
        if (model.size() < static_cast<size_t>(at) + piece.size()) model.resize(static_cast<size_t>(at) + piece.size(), 0);
        std::copy(piece.begin(), piece.end(), model.begin() + at);
      }
      ASSERT_EQ(s.GetSize(), static_cast<int64_t>(model.size())) << "step " << step;
    }
    EXPECT_EQ(ReadStream(s, 5), model);
  }
  TSFSFileStream s(st.get(), "f", kReadOnly);
  EXPECT_EQ(ReadStream(s), model);
  // Rounded up: 33 bytes need (33 + 15) / 16 = 3 blocks, and an empty file needs 0.
  EXPECT_EQ(s.Stream().Blocks().ItemCount(), static_cast<int32_t>((model.size() + 15) / 16));
}

// A last record that points behind its own data, or far past the end of the
// file, must not decide where a new block goes.
TEST(CompressedWrite, AppendingBehindADamagedLastRecordFails) {
  // 100 lies inside the header, ahead of both records; 0x7FFFFF00 is almost 2 GB, while the file
  // holds two 16-byte blocks.
  for (uint32_t next : {100u, 0x7FFFFF00u}) {
    SCOPED_TRACE(next);
    Storage st;
    auto bytes = HandMadeStream(16, {TextBytes(16), TextBytes(16, 2)});
    const auto at = ChainOffsets(bytes);
    // NextBlockOffset sits at byte 12 of a record. The offsets in at were taken from the undamaged
    // bytes.
    le::PutU32(&bytes[static_cast<size_t>(at[1]) + 12], next);
    PutRaw(*st, "f", bytes);
    TSFSFileStream s(st.get(), "f", kReadWrite);
    // Both blocks are full, so a byte at 32 needs a third block, whose place would come from block
    // 1's link. That is why the message names block 1.
    s.Seek(0, soEnd);
    EXPECT_EQ(MessageOf([&] { s.Write("x", 1); }), "TSFSAdvancedFileStream.Write - invalid block record, block = 1.");
    EXPECT_EQ(RawBytes(*st, "f"), bytes);
    EXPECT_EQ(s.GetSize(), 32);
  }
}

// A write that cannot prepare its blocks changes neither the stored file nor
// the stream.
TEST(CompressedWrite, FailedPreparationLeavesFileAndStreamAsTheyWere) {
  Storage st;
  auto bytes = HandMadeStream(16, {TextBytes(16), TextBytes(16, 2), TextBytes(8, 3)});
  const auto at = ChainOffsets(bytes);
  bytes[static_cast<size_t>(at[1]) + 8] ^= 1;  // block 1's checksum
  PutRaw(*st, "f", bytes);
  TSFSFileStream s(st.get(), "f", kReadWrite);
  s.SetPosition(10);
  // The write covers bytes 10 to 39: the end of block 0 and all of blocks 1 and 2. Block 1 would
  // be overwritten whole, yet it is loaded and its checksum tested, and that failure must come
  // before block 0 is stored.
  const auto text = TextBytes(30, 4);  // blocks 0 to 2
  EXPECT_EQ(MessageOf([&] { s.Write(text.data(), 30); }), "TSFSAdvancedFileStream.LoadBlock - decompression crc error.");
  EXPECT_EQ(RawBytes(*st, "f"), bytes);
  EXPECT_EQ(s.Position(), 10);
  EXPECT_EQ(s.GetSize(), 40);
  EXPECT_EQ(s.Stream().Blocks().ItemCount(), 3);
}

TEST(CompressedWrite, SizeBeyondTheRecordsIsRefused) {
  Storage st;
  auto bytes = HandMadeStream(16, {TextBytes(16), TextBytes(16, 2)});
  // With 16 bytes in block 0 the sizes add up to 216, though there are records for blocks 0 and 1
  // alone. The write at the end stops at block 2, the first without a record; SetSize(100) stops
  // at block 6, which would hold byte 100 (96 to 111).
  le::PutI32(&bytes[static_cast<size_t>(ChainOffsets(bytes)[1]) + 4], 200);  // last block claims 200 bytes
  PutRaw(*st, "f", bytes);
  TSFSFileStream s(st.get(), "f", kReadWrite);
  s.Seek(0, soEnd);
  EXPECT_EQ(MessageOf([&] { s.Write("x", 1); }), "TSFSAdvancedFileStream.Write - invalid block record, block = 2.");
  EXPECT_EQ(MessageOf([&] { s.SetSize(100); }), "TSFSAdvancedFileStream.SetSize - invalid block record, block = 6.");
  EXPECT_EQ(RawBytes(*st, "f"), bytes);
}
