// The block codec alone: what the tool's threads rely on when they pack and
// unpack blocks without a stream.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "storage/filesystem/streams/BlockCodec.h"
#include "tests/storage/filesystem/streams/StreamsFixture.h"

namespace pictavo::test {
namespace {

TEST(BlockCodec, PackedBlocksUnpackToTheirBytesForEveryMethod) {
  const std::vector<uint8_t> data = TextBytes(70000);
  // Each type goes through the same round trip. The messages print int(type), because a uint8_t
  // would be printed as a character.
  for (uint8_t type : {0, 1, 6, 7}) {
    const BlockCodec codec(type);
    const PackedBlock block = codec.Pack(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(block.Record.UnpackedSize, static_cast<int32_t>(data.size())) << int(type);
    // The checksum is taken over the unpacked bytes, so it can be compared only after a block has
    // been unpacked.
    EXPECT_EQ(block.Record.Checksum, CalcChecksum(data.data(), static_cast<uint32_t>(data.size()), 1)) << int(type);
    // The codec knows nothing of a block's place in a file, so it leaves the link to the next
    // block at 0.
    EXPECT_EQ(block.Record.NextBlockOffset, 0u) << int(type);
    std::vector<uint8_t> back(data.size());
    codec.UnpackInto(block, back.data());
    EXPECT_EQ(back, data) << int(type);
  }
}

// Each damaged record must fail UnpackInto with the message a read gives, and
// make TryUnpackInto report failure instead of raising.
TEST(BlockCodec, RecordsThatDisagreeWithTheirDataFail) {
  const std::vector<uint8_t> data = TextBytes(5000);
  const BlockCodec codec(1);
  const PackedBlock good = codec.Pack(data.data(), static_cast<int32_t>(data.size()));
  const struct {
    const char* Name;
    // A plain function pointer is enough, because the lambdas below capture nothing.
    void (*Damage)(BlockRecord&, std::vector<uint8_t>&);
    const char* Message;
  } cases[] = {
      {"checksum", [](BlockRecord& r, std::vector<uint8_t>&) { r.Checksum ^= 1; },
       "TSFSAdvancedFileStream.LoadBlock - decompression crc error."},
      {"short unpacked size", [](BlockRecord& r, std::vector<uint8_t>&) { r.UnpackedSize -= 1; },
       "TSFSAdvancedFileStream.LoadBlock - decompression error."},
      {"long unpacked size", [](BlockRecord& r, std::vector<uint8_t>&) { r.UnpackedSize += 1; },
       "TSFSAdvancedFileStream.LoadBlock - decompression error, invalid size."},
      {"garbage data", [](BlockRecord&, std::vector<uint8_t>& p) { std::memset(p.data(), 0x5A, p.size()); },
       "TSFSAdvancedFileStream.LoadBlock - decompression error."},
  };
  for (const auto& c : cases) {
    BlockRecord record = good.Record;
    // Each case damages its own copy of the record and the data, so the cases can't affect each
    // other.
    std::vector<uint8_t> packed(good.Data.get(), good.Data.get() + good.Record.PackedSize);
    c.Damage(record, packed);
    // Sized by the damaged record, as a caller who goes by the record would do: 4999 bytes for the
    // short case and 5001 for the long one.
    std::vector<uint8_t> out(static_cast<size_t>(record.UnpackedSize));
    EXPECT_EQ(MessageOf([&] { codec.UnpackInto(record, packed.data(), out.data()); }), c.Message) << c.Name;
    EXPECT_FALSE(codec.TryUnpackInto(record, packed.data(), out.data())) << c.Name;
  }
}

// A record fits when its packed size is at least 1 and its unpacked size lies between 1 and the
// block size. With a block size of 100, an unpacked size of 100 still fits and 101 does not.
TEST(BlockCodec, OnlyRecordsWithinTheBlockSizeFit) {
  const struct {
    int32_t Packed, Unpacked;
    bool Fits;
  } cases[] = {{1, 1, true}, {10, 100, true}, {10, 100 + 1, false}, {0, 50, false}, {10, 0, false}, {-1, 50, false}};
  for (const auto& c : cases) {
    BlockRecord r;
    r.PackedSize = c.Packed;
    r.UnpackedSize = c.Unpacked;
    EXPECT_EQ(BlockCodec::RecordFits(r, 100), c.Fits) << c.Packed << "/" << c.Unpacked;
  }
}

}  // namespace
}  // namespace pictavo::test
