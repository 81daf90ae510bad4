// The extraction pipeline: pieces of many files, decompressed and written on
// several threads, must give the files byte for byte whatever order the pieces
// arrive in; a file that fails must leave what stood under its name as it was
// and the others must still come out; failures come out in file order; a stop
// leaves no partial file and no temporary file.
#include "authoring/ExtractPipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/Error.h"
#include "compression/block/BlockCompression.h"
#include "storage/engine/Checksum.h"
#include "tests/support/TempDir.h"

using namespace pictavo;
using namespace pictavo::test;
using pictavo::authoring::ExtractPipeline;

namespace {

constexpr uint8_t kZlib = 1;
constexpr int32_t kBlock = 4096;  // pieces here need not match a type's block size

std::vector<uint8_t> Content(int file, size_t size) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i * 7 + file * 13 + i / 61) % 251);
  return data;
}

PackedBlock Pack(const uint8_t* data, int32_t length) {
  PackedBlock block;
  int32_t packed = 0;
  EXPECT_EQ(CompressBlock(data, length, block.Data, packed, kZlib), BlockResult::Ok);
  block.Record.PackedSize = packed;
  block.Record.UnpackedSize = length;
  block.Record.Checksum = CalcChecksum(data, static_cast<uint32_t>(length), 1);
  return block;
}

// Each file in pieces of kBlock bytes, the last piece first, odd pieces plain
// and even ones packed. BadFile's first block has a CRC that does not match;
// with BigBadFile that file is eight packed pieces of 1 MiB, so that its bad
// block still waits in the queue while the reading side goes on. ReadFailure
// stands for the reading side failing in that file. StopAfter requests a stop
// once that many pieces were handed over.
struct Run {
  int Threads;
  int Files;
  std::optional<int> BadFile;
  std::optional<int> ReadFailure;
  bool BigBadFile = false;
  std::optional<int> StopAfter = std::nullopt;
};

size_t FileSize(int f) { return static_cast<size_t>(kBlock) * (f % 4) + 1000u * f + 17; }

std::string Name(int f) { return "f" + std::to_string(f); }

// The failures as "name: message", in the order Finish gives them.
std::vector<std::string> Extract(const TempDir& dir, const Run& run) {
  std::atomic<int> handed{0};  // the stop request is polled from every thread
  ExtractPipeline pipeline(run.Threads, [&] { return run.StopAfter && handed >= *run.StopAfter; });
  try {
    for (int f = 0; f < run.Files; ++f) {
      try {
        const bool big = run.BigBadFile && run.BadFile == f;
        const int32_t piece = big ? 256 * kBlock : kBlock;
        const std::vector<uint8_t> data = Content(f, big ? 8u * piece : FileSize(f));
        pipeline.BeginFile(dir.Path() / Name(f), Name(f));
        const int pieces = static_cast<int>((data.size() + piece - 1) / piece);
        // Packed ahead, so that the pieces arrive as fast as a reader brings them.
        std::vector<PackedBlock> packed(static_cast<size_t>(pieces));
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
          if (run.ReadFailure == f && p == 0) throw Exception("reading side failed in " + Name(f));
          if (packed[static_cast<size_t>(p)].Data)
            pipeline.AddBlock(at(p), std::move(packed[static_cast<size_t>(p)]), kZlib);
          else
            pipeline.AddBytes(at(p), reinterpret_cast<const char*>(data.data() + at(p)), length(p));
          ++handed;
        }
        pipeline.EndFile();
      } catch (const Exception&) {
        pipeline.Fail(std::current_exception(), Name(f));
      }
    }
  } catch (const ExtractPipeline::Stopped&) {
  }
  std::vector<std::string> failures;
  for (const ExtractPipeline::Failure& failure : pipeline.Finish()) {
    try {
      std::rethrow_exception(failure.Error);
    } catch (const std::exception& e) {
      failures.push_back(failure.Name + ": " + e.what());
    }
  }
  return failures;
}

const std::vector<uint8_t> kOld{'o', 'l', 'd'};

// Every target holds a file of the user's before the run.
void FillWithOldFiles(const TempDir& dir, int files) {
  for (int f = 0; f < files; ++f) WriteAll(dir.File(Name(f)), kOld);
}

// The folder holds the targets only: no temporary file stays.
size_t EntriesIn(const TempDir& dir) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++count;
  return count;
}

class ExtractPipelineTest : public ::testing::TestWithParam<int> {};

TEST_P(ExtractPipelineTest, FilesComeOutWholeWhateverTheOrderOfTheirPieces) {
  TempDir dir;
  FillWithOldFiles(dir, 12);  // replaced as a whole, whatever their length
  EXPECT_TRUE(Extract(dir, {GetParam(), 24, {}, {}}).empty());
  for (int f = 0; f < 24; ++f) EXPECT_EQ(ReadAll(dir.File(Name(f))), Content(f, FileSize(f))) << Name(f);
  EXPECT_EQ(EntriesIn(dir), 24u);
}

// Whatever finished first on the threads, the failures come in file order;
// a failed file leaves the user's file of that name as it was, and every
// other file is whole.
TEST_P(ExtractPipelineTest, FailuresComeInFileOrderAndLeaveTheOldFiles) {
  const struct {
    std::optional<int> BadFile, ReadFailure;
    bool Big;
    std::vector<std::pair<std::string, std::string>> Failures;  // name, part of the message
  } cases[] = {
      {5, {}, false, {{"f5", "decompression crc error"}}},
      {{}, 7, false, {{"f7", "reading side failed in f7"}}},
      {3, 9, false, {{"f3", "decompression crc error"}, {"f9", "reading side failed in f9"}}},
      {3, 4, true, {{"f3", "decompression crc error"}, {"f4", "reading side failed in f4"}}},
      {11, 6, false, {{"f6", "reading side failed in f6"}, {"f11", "decompression crc error"}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    FillWithOldFiles(dir, 16);
    const std::vector<std::string> failures = Extract(dir, {GetParam(), 16, c.BadFile, c.ReadFailure, c.Big});
    ASSERT_EQ(failures.size(), c.Failures.size());
    for (size_t i = 0; i < failures.size(); ++i) {
      EXPECT_EQ(failures[i].rfind(c.Failures[i].first + ": ", 0), 0u) << failures[i];
      EXPECT_NE(failures[i].find(c.Failures[i].second), std::string::npos) << failures[i];
    }
    for (int f = 0; f < 16; ++f) {
      const bool failed = f == c.BadFile || f == c.ReadFailure;
      EXPECT_EQ(ReadAll(dir.File(Name(f))), failed ? kOld : Content(f, FileSize(f))) << Name(f);
    }
    EXPECT_EQ(EntriesIn(dir), 16u);
  }
}

TEST_P(ExtractPipelineTest, AnOutputThatCannotBeWrittenFailsAlone) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path() / "f2");
  const std::vector<std::string> failures = Extract(dir, {GetParam(), 4, {}, {}});
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].rfind("f2: cannot write", 0), 0u) << failures[0];
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "f2"));
  for (int f : {0, 1, 3}) EXPECT_EQ(ReadAll(dir.File(Name(f))), Content(f, FileSize(f))) << Name(f);
  EXPECT_EQ(EntriesIn(dir), 4u);
}

// A stop in the middle: every file is whole or still the user's old one.
TEST_P(ExtractPipelineTest, AStopLeavesNoPartialAndNoTemporaryFile) {
  TempDir dir;
  FillWithOldFiles(dir, 16);
  EXPECT_TRUE(Extract(dir, {GetParam(), 16, {}, {}, false, 9}).empty());
  int whole = 0;
  for (int f = 0; f < 16; ++f) {
    const std::vector<uint8_t> now = ReadAll(dir.File(Name(f)));
    if (now != kOld) {
      EXPECT_EQ(now, Content(f, FileSize(f))) << Name(f);
      ++whole;
    }
  }
  EXPECT_LT(whole, 16);
  EXPECT_EQ(EntriesIn(dir), 16u);
}

INSTANTIATE_TEST_SUITE_P(Threads, ExtractPipelineTest, ::testing::Values(1, 4));

}  // namespace
