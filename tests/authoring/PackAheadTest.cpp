// Packing ahead for add: every file comes back in turn with its blocks packed
// in order, whatever the threads and however small the window of files read
// ahead; a file it cannot prepare comes back for the ordinary path.
#include "authoring/PackAhead.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "compression/block/BlockCompression.h"
#include "tests/support/TempDir.h"

using namespace pictavo;
using namespace pictavo::test;
using pictavo::authoring::PackAhead;

namespace {

struct HostFile {
  const char* Name;
  int64_t Size;  // -1: missing, -2: a folder
  bool Ready;
};

std::vector<uint8_t> Content(size_t size, uint8_t seed) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i % 97 == 0 ? seed * i >> 3 : 'a' + (i / 7 + seed) % 26);
  return data;
}

class PackAheadTest : public testing::TestWithParam<std::tuple<int, uint8_t>> {};

TEST_P(PackAheadTest, FilesComeBackInTurnWithTheirBlocksPacked) {
  const auto [threads, type] = GetParam();
  const int64_t block = BlockSizeForType(type);
  const HostFile files[] = {
      {"small", 1000, true},           {"empty", 0, true},
      {"missing", -1, false},          {"two and a half", 5 * block / 2, true},
      {"folder", -2, false},           {"over the limit", 3 * block + 1, false},
      {"exactly the limit", 3 * block, true}, {"last", 17, true},
  };
  TempDir dir;
  std::vector<std::string> names;
  for (size_t i = 0; i < std::size(files); ++i) {
    names.push_back(dir.File(files[i].Name));
    if (files[i].Size == -2) std::filesystem::create_directory(names.back());
    if (files[i].Size >= 0) WriteAll(names.back(), Content(static_cast<size_t>(files[i].Size), static_cast<uint8_t>(i)));
  }
  // The window holds less than one block: every file is read only when it is next.
  PackAhead ahead(names, type, 3 * block, threads, block / 2);
  for (size_t i = 0; i < std::size(files); ++i) {
    const HostFile& f = files[i];
    PackAhead::File got = ahead.Take(i);
    ASSERT_EQ(got.Ready, f.Ready) << f.Name;
    if (!f.Ready) continue;
    EXPECT_FALSE(got.Error) << f.Name;
    const std::vector<uint8_t> expected = Content(static_cast<size_t>(f.Size), static_cast<uint8_t>(i));
    ASSERT_EQ(got.Size, f.Size) << f.Name;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.Data.get())) << f.Name;
    ASSERT_EQ(static_cast<int64_t>(got.Blocks.size()), (f.Size + block - 1) / block) << f.Name;
    std::vector<uint8_t> back(static_cast<size_t>(block));
    for (size_t k = 0; k < got.Blocks.size(); ++k) {
      const int64_t at = static_cast<int64_t>(k) * block;
      ASSERT_EQ(got.Blocks[k].Record.UnpackedSize, std::min(block, f.Size - at)) << f.Name << " block " << k;
      BlockCodec(type).UnpackInto(got.Blocks[k], back.data());
      EXPECT_TRUE(std::equal(back.begin(), back.begin() + got.Blocks[k].Record.UnpackedSize, expected.begin() + at))
          << f.Name << " block " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ThreadsAndTypes, PackAheadTest,
                         testing::Combine(testing::Values(1, 4), testing::Values(uint8_t{1}, uint8_t{6})),
                         [](const auto& info) {
                           return "Threads" + std::to_string(std::get<0>(info.param)) + "Type" +
                                  std::to_string(std::get<1>(info.param));
                         });

// Plain files are written as they are read: nothing is prepared for type 0.
TEST(PackAheadPlain, NothingIsPreparedForPlainFiles) {
  TempDir dir;
  WriteAll(dir.File("a"), Content(100, 1));
  PackAhead ahead({dir.File("a")}, 0, 1 << 20, 2);
  EXPECT_FALSE(ahead.Take(0).Ready);
}

}  // namespace
