// Helper threads in the compressed stream: a stored file written with several
// threads must be the same bytes as one written with one, whatever the type
// and however the chain gets rewritten, and read-ahead must neither change what
// a Read returns nor move a damaged block's failure to an earlier Read.
// A plain file's pages, checked and deciphered beside the transfers, likewise.
#include <fstream>

#include "storage/files/PartHeader.h"
#include "storage/filesystem/FileSystemInternals.h"
#include "tests/storage/filesystem/streams/StreamsFixture.h"

using namespace pictavo;
using namespace pictavo::test;

namespace {

// Text with a stretch of noise, two and a half blocks of the type: the last
// block is short, and blocks differ in how well they pack.
std::vector<uint8_t> Content(uint8_t type) {
  const auto block = static_cast<size_t>(BlockSizeForType(type));
  std::vector<uint8_t> data = TextBytes(block * 5 / 2, type);
  const std::vector<uint8_t> noise = NoiseBytes(block / 3, type);
  std::copy(noise.begin(), noise.end(), data.begin() + static_cast<std::ptrdiff_t>(block / 2));
  return data;
}

// Writes the content in two pieces that end inside blocks, then overwrites
// text in the first block with noise: that block's packed form grows, so every
// block behind it is packed again and laid out anew.
std::vector<uint8_t> WriteAndRewrite(Storage& s, uint8_t type, int threads, std::vector<uint8_t>& expected) {
  expected = Content(type);
  const auto block = static_cast<int32_t>(BlockSizeForType(type));
  {
    TSFSFileStream f(s.get(), "f", kCreate, "", "", "", type);
    f.Stream().SetThreads(threads);
    const int32_t first = block / 3;
    f.WriteBuffer(expected.data(), first);
    f.WriteBuffer(expected.data() + first, static_cast<int32_t>(expected.size()) - first);
    const std::vector<uint8_t> noise = NoiseBytes(static_cast<size_t>(block / 8), 99);
    const int32_t at = block / 8;
    std::copy(noise.begin(), noise.end(), expected.begin() + at);
    f.SetPosition(at);
    f.WriteBuffer(noise.data(), static_cast<int32_t>(noise.size()));
  }
  return RawBytes(*s, "f");
}

// The bytes a plain file's read transfers at once: a run of 64 pages.
constexpr int32_t kRun = 64 * 4064;

// Stores data as the plain (type 0) file "f".
void StorePlain(Storage& s, const std::vector<uint8_t>& data) {
  TSFSFileStream f(s.get(), "f", kCreate);
  f.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
}

class ParallelBlocks : public testing::TestWithParam<uint8_t> {};

TEST_P(ParallelBlocks, ThreadsChangeNoStoredByte) {
  const uint8_t type = GetParam();
  Storage serial, parallel;
  std::vector<uint8_t> expected, unused;
  const std::vector<uint8_t> one = WriteAndRewrite(serial, type, 1, expected);
  const std::vector<uint8_t> three = WriteAndRewrite(parallel, type, 3, unused);
  ASSERT_EQ(HeaderOf(one).BlockCount(), 3);
  EXPECT_TRUE(one == three) << "stored bytes differ";

  TSFSFileStream f(parallel.get(), "f", kReadOnly);
  EXPECT_EQ(f.Stream().Threads(), 1) << "a stream starts no thread unless asked";
  f.Stream().SetThreads(2);
  EXPECT_TRUE(ReadStream(f, 100000) == expected);
  EXPECT_TRUE(ReadStream(f) == expected);
}

// The tool packs blocks of many files on its threads and hands them to a new
// stream's first Write: the stored file must be the one Write makes itself.
TEST_P(ParallelBlocks, BlocksPackedAheadStoreWhatWriteStores) {
  const uint8_t type = GetParam();
  const std::vector<uint8_t> data = Content(type);
  const auto block = static_cast<size_t>(BlockSizeForType(type));
  Storage plain, ahead;
  {
    TSFSFileStream f(plain.get(), "f", kCreate, "", "", "", type);
    f.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  }
  {
    std::vector<PackedBlock> blocks;
    const BlockCodec codec(type);
    for (size_t at = 0; at < data.size(); at += block)
      blocks.push_back(codec.Pack(data.data() + at, static_cast<int32_t>(std::min(block, data.size() - at))));
    TSFSFileStream f(ahead.get(), "f", kCreate, "", "", "", type);
    EXPECT_EQ(f.Stream().WritePacked(data.data(), static_cast<int32_t>(data.size()), std::move(blocks)),
              static_cast<int32_t>(data.size()));
    EXPECT_TRUE(ReadStream(f) == data);
  }
  EXPECT_TRUE(RawBytes(*plain, "f") == RawBytes(*ahead, "f")) << "stored bytes differ";
}

INSTANTIATE_TEST_SUITE_P(EveryType, ParallelBlocks, testing::Values(1, 2, 3, 4, 5, 6, 7, 8, 9),
                         [](const auto& info) { return "Type" + std::to_string(info.param); });

// With two threads a round holds four blocks. A rewrite of blocks 1 and 2 that
// grows block 1 must carry the new layout through the later rounds (5 to 8,
// then 9) exactly as one block at a time does.
TEST(ParallelBlocksRounds, GrowthInsideARoundRelaysTheLaterRounds) {
  std::vector<uint8_t> results[2];
  const std::vector<uint8_t> noise = NoiseBytes(kType1Block);
  std::vector<uint8_t> expected = TextBytes(10 * kType1Block - 1000);
  for (int threads : {1, 2}) {
    Storage s;
    {
      TSFSFileStream f(s.get(), "f", kCreate, "", "", "", 1);
      f.Stream().SetThreads(threads);
      f.WriteBuffer(expected.data(), static_cast<int32_t>(expected.size()));
      f.SetPosition(kType1Block + 5);
      f.WriteBuffer(noise.data(), static_cast<int32_t>(noise.size()));
    }
    results[threads - 1] = RawBytes(*s, "f");
    if (threads == 2) {
      std::copy(noise.begin(), noise.end(), expected.begin() + kType1Block + 5);
      TSFSFileStream f(s.get(), "f", kReadOnly);
      EXPECT_TRUE(ReadStream(f) == expected);
    }
  }
  EXPECT_TRUE(results[0] == results[1]) << "stored bytes differ";
}

// Block 2 of four carries a wrong CRC. Reads of blocks 0 and 1 load it ahead
// and must still succeed; the Read that reaches it fails as without threads.
TEST(ReadAhead, DamagedBlockAheadFailsOnlyTheReadThatReachesIt) {
  Storage s;
  const std::vector<uint8_t> data = TextBytes(4 * kType1Block);
  {
    TSFSFileStream f(s.get(), "f", kCreate, "", "", "", 1);
    f.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  }
  const int64_t record2 = ChainOffsets(RawBytes(*s, "f"))[2];
  PatchU32(*s, "f", record2 + 8, RecordAt(RawBytes(*s, "f"), record2).Checksum ^ 1);

  std::string messages[2];
  for (int threads : {1, 4}) {
    TSFSFileStream f(s.get(), "f", kReadOnly);
    f.Stream().SetThreads(threads);
    std::vector<uint8_t> out(2 * kType1Block);
    for (int32_t done = 0; done < 2 * kType1Block; done += 4096) ASSERT_EQ(f.Read(out.data() + done, 4096), 4096);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
    messages[threads == 1 ? 0 : 1] = MessageOf([&] { f.Read(out.data(), 4096); });
    // Block 3 lies beyond the damage and reads on its own.
    f.SetPosition(3 * static_cast<int64_t>(kType1Block));
    ASSERT_EQ(f.Read(out.data(), 4096), 4096);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 4096, data.begin() + 3 * kType1Block));
    // Whole blocks in one Read go straight into the caller's buffer: blocks 0
    // and 1 read, and a Read over all four fails at block 2 as above.
    f.SetPosition(0);
    ASSERT_EQ(f.Read(out.data(), 2 * kType1Block), 2 * kType1Block);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
    std::vector<uint8_t> all(4 * kType1Block);
    f.SetPosition(0);
    EXPECT_EQ(MessageOf([&] { f.Read(all.data(), 4 * kType1Block); }), messages[0]);
  }
  EXPECT_EQ(messages[0], "TSFSAdvancedFileStream.LoadBlock - decompression crc error.");
  EXPECT_EQ(messages[1], messages[0]);
}

// Packed blocks that are not exactly the blocks of a first Write are refused
// before anything is stored.
TEST(BlocksPackedAhead, OnlyTheBlocksOfANewStreamsFirstWriteAreTaken) {
  const std::vector<uint8_t> data = TextBytes(kType1Block + 100);
  auto pack = [&](size_t at, size_t n) {
    return BlockCodec(1).Pack(data.data() + at, static_cast<int32_t>(n));
  };
  const struct {
    const char* Name;
    size_t Written;  // bytes written before
    std::vector<size_t> Lengths;
  } cases[] = {
      {"one block short", 0, {kType1Block}},
      {"a block too many", 0, {kType1Block, 100, 100}},
      {"blocks cut elsewhere", 0, {100, kType1Block}},
      {"a stream written before", 10, {kType1Block, 100}},
  };
  for (const auto& c : cases) {
    Storage s;
    TSFSFileStream f(s.get(), "f", kCreate, "", "", "", 1);
    if (c.Written > 0) f.WriteBuffer(data.data(), static_cast<int32_t>(c.Written));
    std::vector<PackedBlock> blocks;
    size_t at = 0;
    for (size_t n : c.Lengths) {
      blocks.push_back(pack(std::min(at, data.size() - n), n));
      at += n;
    }
    EXPECT_THROW(f.Stream().WritePacked(data.data(), static_cast<int32_t>(data.size()), std::move(blocks)), Exception)
        << c.Name;
    EXPECT_EQ(f.GetSize(), static_cast<int64_t>(c.Written)) << c.Name;
  }
}

// An enciphered plain file read with threads has its runs of pages (64 to a
// transfer) checked and deciphered on the helpers: every Read must return the bytes and
// the count that one thread returns, from any offset, with and without a
// password, and a damaged page must end the Read at the same byte.
TEST(PlainFileRead, ThreadsReturnWhatOneThreadReturns) {
  const std::vector<uint8_t> data = NoiseBytes(5 * kRun + 777, 11);
  for (const char* password : {"", "pw"}) {
    Storage s(0, password);
    StorePlain(s, data);
    for (int threads : {1, 3}) {
      TSFSFileStream f(s.get(), "f", kReadOnly);
      f.Stream().SetThreads(threads);
      for (int32_t piece : {0, 3 * kRun + 5, 100000}) EXPECT_TRUE(ReadStream(f, piece) == data) << piece;
      std::vector<uint8_t> out(data.size());
      f.SetPosition(1000);
      ASSERT_EQ(f.Read(out.data(), 2 * kRun), 2 * kRun);
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2 * kRun, data.begin() + 1000)) << threads;
    }
  }

  // Damage one byte of the data area of page 10 of the third run, in a
  // storage with a password (plain pages are read on one thread).
  Storage s(0, "pw");
  StorePlain(s, data);
  const int32_t damaged = 2 * kRun + 10 * 4064;
  const TDIRItem item = FileSystemInternals::Directory(*s).ReadItem(s->FindEntry("f"));
  UserFileMapRecord rec{item.FirstMapPageNo, item.Size};
  std::vector<int32_t> pages;
  FileSystemInternals::PageMaps(*s).GetFilePages(rec, false, pages, damaged + 4064, 0);
  ASSERT_GT(pages.size(), static_cast<size_t>(damaged / 4064));
  // The page stream starts behind the part header.
  const int64_t at =
      kPartHeaderSize + FileSystemInternals::PageFile(*s).PageOffset(pages[damaged / 4064]) + 32 + 100;
  s.fs.reset();
  {
    std::fstream file(s.name, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(at);
    const int byte = file.get();
    file.seekp(at);
    file.put(static_cast<char>(byte ^ 0x40));
  }
  s.Reopen(kReadOnly);
  for (int threads : {1, 3}) {
    TSFSFileStream f(s.get(), "f", kReadOnly);
    f.Stream().SetThreads(threads);
    std::vector<uint8_t> out(data.size());
    EXPECT_EQ(f.Read(out.data(), static_cast<int32_t>(data.size())), damaged) << threads;
    EXPECT_EQ(s->LastError, ResultCode(PageResult::Checksum)) << threads;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + damaged, data.begin())) << threads;
    // The runs behind the damage read on their own.
    f.SetPosition(3 * kRun);
    EXPECT_EQ(f.Read(out.data(), 2 * kRun), 2 * kRun) << threads;
  }
}

// cat hands the bytes of a plain file on in pieces (ReadTo): they must be the
// bytes and the count that Read returns, from any offset, with and without a
// password and with helper threads, and a page that is damaged or cut short
// must end the delivery where it ends Read, with Read's code. Pages without
// a cipher are handed on from the transfer buffers, never copied into the
// caller's buffer.
TEST(PlainFileRead, PiecesHandOnWhatReadReturns) {
  const std::vector<uint8_t> data = NoiseBytes(3 * kRun + 777, 12);
  for (const char* password : {"", "pw"}) {
    Storage s(0, password);
    StorePlain(s, data);
    const TDIRItem item = FileSystemInternals::Directory(*s).ReadItem(s->FindEntry("f"));
    UserFileMapRecord rec{item.FirstMapPageNo, item.Size};
    std::vector<int32_t> pages;
    FileSystemInternals::PageMaps(*s).GetFilePages(rec, false, pages, item.Size, 0);
    // Where a page's data area starts in the storage file (behind the part header).
    auto areaAt = [&](int32_t byte) {
      return static_cast<size_t>(kPartHeaderSize + FileSystemInternals::PageFile(*s).PageOffset(pages[byte / 4064]) +
                                 32);
    };
    const size_t damagedAt = areaAt(kRun + 10 * 4064) + 100, cutAt = areaAt(2 * kRun + 3 * 4064) + 50;
    s.fs.reset();
    const std::vector<uint8_t> pristine = ReadAll(s.name);
    std::vector<uint8_t> damaged = pristine;
    damaged[damagedAt] ^= 0x40;
    const std::vector<uint8_t> cut(pristine.begin(), pristine.begin() + static_cast<std::ptrdiff_t>(cutAt));
    struct Case {
      const char* Name;
      const std::vector<uint8_t>& File;
      int32_t Delivered, Error;
    } cases[] = {
        {"whole", pristine, static_cast<int32_t>(data.size()), 0},
        {"damaged", damaged, kRun + 10 * 4064, ResultCode(PageResult::Checksum)},
        {"cut short", cut, 2 * kRun + 3 * 4064, ResultCode(PageResult::DataRead)},
    };
    for (const Case& c : cases) {
      WriteAll(s.name, c.File);
      s.Reopen(kReadOnly);
      std::vector<uint8_t> buffer(data.size());
      {
        TSFSFileStream f(s.get(), "f", kReadOnly);
        ASSERT_EQ(f.Read(buffer.data(), static_cast<int32_t>(data.size())), c.Delivered) << c.Name;
        ASSERT_EQ(s->LastError, c.Error) << c.Name;
      }
      for (int threads : {1, 3}) {
        for (int32_t chunk : {kRun, 5000}) {
          TSFSFileStream f(s.get(), "f", kReadOnly);
          f.Stream().SetThreads(threads);
          const std::string what = std::string(c.Name) + ", " + password + ", threads " + std::to_string(threads) +
                                   ", chunk " + std::to_string(chunk);
          std::vector<uint8_t> got;
          bool copied = false;
          const auto write = [&](const DataPiece* pieces, size_t count) {
            for (size_t i = 0; i < count; ++i) {
              got.insert(got.end(), pieces[i].Data, pieces[i].Data + pieces[i].Size);
              copied |= pieces[i].Data >= buffer.data() && pieces[i].Data < buffer.data() + buffer.size();
            }
          };
          int32_t last = 0;
          for (int32_t done = 0; done < static_cast<int32_t>(data.size()); done += last) {
            last = f.Stream().DataStream().ReadTo(buffer.data(), chunk, write);
            if (last <= 0) break;
          }
          EXPECT_EQ(got.size(), static_cast<size_t>(c.Delivered)) << what;
          EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin())) << what;
          EXPECT_EQ(s->LastError, c.Error) << what;
          EXPECT_EQ(copied, *password != 0) << what;
        }
      }
    }
  }
}

}  // namespace
