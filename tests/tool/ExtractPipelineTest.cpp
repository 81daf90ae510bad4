// The extraction pipeline: pieces of many files, decompressed and written on
// several threads, must give the files byte for byte whatever order the pieces
// arrive in, and a failure must come out as a serial extraction meets it: the
// earliest file's, with no partial file left behind.
#include "tools/pictavo/ExtractPipeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "common/Error.h"
#include "compression/block/BlockCompression.h"
#include "storage/engine/Checksum.h"
#include "tests/support/TempDir.h"

using namespace pictavo;
using namespace pictavo::test;
using pictavo::tool::ExtractPipeline;

namespace {

constexpr uint8_t kZlib = 1;
constexpr int32_t kBlock = 4096;  // pieces here need not match a type's block size

std::vector<uint8_t> Content(int file, size_t size) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i * 7 + file * 13 + i / 61) % 251);
  return data;
}

TPackedBlock Pack(const uint8_t* data, int32_t length) {
  TPackedBlock block;
  int32_t packed = 0;
  EXPECT_TRUE(CompressBlock(data, length, block.Data, packed, kZlib));
  block.Record.PackedSize = packed;
  block.Record.UnpackedSize = length;
  block.Record.Checksum = CalcChecksum(data, static_cast<uint32_t>(length), 1);
  return block;
}

// Each file in pieces of kBlock bytes, the last piece first, odd pieces plain
// and even ones packed. BadFile's first block has a CRC that does not match;
// with BigBadFile that file is eight packed pieces of 1 MiB, so that its bad
// block still waits in the queue while the reading side goes on. ReadFailure
// stands for the reading side failing in that file.
struct Run {
  int Threads;
  int Files;
  std::optional<int> BadFile;
  std::optional<int> ReadFailure;
  bool BigBadFile = false;
};

size_t FileSize(int f) { return static_cast<size_t>(kBlock) * (f % 4) + 1000u * f + 17; }

std::string Extract(const TempDir& dir, const Run& run) {
  ExtractPipeline pipeline(run.Threads);
  try {
    for (int f = 0; f < run.Files; ++f) {
      const bool big = run.BigBadFile && run.BadFile == f;
      const int32_t piece = big ? 256 * kBlock : kBlock;
      const std::vector<uint8_t> data = Content(f, big ? 8u * piece : FileSize(f));
      pipeline.BeginFile(dir.Path() / ("f" + std::to_string(f)));
      const int pieces = static_cast<int>((data.size() + piece - 1) / piece);
      // Packed ahead, so that the pieces arrive as fast as a reader brings them.
      std::vector<TPackedBlock> packed(static_cast<size_t>(pieces));
      auto at = [&](int p) { return static_cast<int64_t>(p) * piece; };
      auto length = [&](int p) {
        return static_cast<int32_t>(std::min<int64_t>(piece, static_cast<int64_t>(data.size()) - at(p)));
      };
      for (int p = 0; p < pieces; ++p) {
        if (!big && p % 2 == 1) continue;
        packed[static_cast<size_t>(p)] = Pack(data.data() + at(p), length(p));
        if (run.BadFile == f && p == 0) packed[0].Record.Checksum ^= 1;
      }
      for (int p = pieces; p-- > 0;) {
        if (run.ReadFailure == f && p == 0) throw Exception("reading side failed in f" + std::to_string(f));
        if (packed[static_cast<size_t>(p)].Data)
          pipeline.AddBlock(at(p), std::move(packed[static_cast<size_t>(p)]), kZlib);
        else
          pipeline.AddBytes(at(p), reinterpret_cast<const char*>(data.data() + at(p)), length(p));
      }
      pipeline.EndFile();
    }
  } catch (...) {
    pipeline.Fail(std::current_exception());
  }
  try {
    pipeline.Finish();
  } catch (const Exception& e) {
    return e.what();
  }
  return {};
}

class ExtractPipelineTest : public ::testing::TestWithParam<int> {};

TEST_P(ExtractPipelineTest, FilesComeOutWholeWhateverTheOrderOfTheirPieces) {
  TempDir dir;
  EXPECT_EQ(Extract(dir, {GetParam(), 24, {}, {}}), "");
  for (int f = 0; f < 24; ++f)
    EXPECT_EQ(ReadAll(dir.File("f" + std::to_string(f))), Content(f, FileSize(f))) << "f" << f;
}

// Whatever finished first on the threads, the failure reported is the one of
// the earliest file; that file is gone, the files before it are whole, and a
// file after it is whole or absent, never cut short.
TEST_P(ExtractPipelineTest, TheEarliestFailureIsReportedAndNoPartialFileStays) {
  const struct {
    std::optional<int> BadFile, ReadFailure;
    bool Big;
    const char* Message;
    int Failed;
  } cases[] = {
      {5, {}, false, "decompression crc error", 5},
      {{}, 7, false, "reading side failed in f7", 7},
      {3, 9, false, "decompression crc error", 3},
      {3, 4, true, "decompression crc error", 3},
      {11, 6, false, "reading side failed in f6", 6},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string message = Extract(dir, {GetParam(), 16, c.BadFile, c.ReadFailure, c.Big});
    EXPECT_NE(message.find(c.Message), std::string::npos) << message;
    for (int f = 0; f < 16; ++f) {
      const std::string name = dir.File("f" + std::to_string(f));
      const bool exists = std::filesystem::exists(name);
      if (f == c.Failed) {
        EXPECT_FALSE(exists) << "the failed file stays: f" << f;
      } else if (f < c.Failed) {
        EXPECT_TRUE(exists) << "f" << f;
      }
      if (exists) {
        EXPECT_EQ(ReadAll(name), Content(f, FileSize(f))) << "f" << f;
      }
    }
  }
}

TEST_P(ExtractPipelineTest, AnOutputThatCannotBeWrittenFails) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path() / "f2");
  EXPECT_NE(Extract(dir, {GetParam(), 4, {}, {}}).find("cannot write"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "f1"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "f2"));
}

INSTANTIATE_TEST_SUITE_P(Threads, ExtractPipelineTest, ::testing::Values(1, 4));

}  // namespace
