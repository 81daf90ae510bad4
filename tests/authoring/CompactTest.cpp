// The compaction steps as the front ends run them: a cancel leaves the
// storage byte for byte and no work folder; a whole run shrinks the storage
// after deletes and keeps every file, its protection and a file's own
// password.
#include "authoring/Compact.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "authoring/StorageSwitch.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "tests/support/StoredFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestData.h"

namespace pictavo::test {
namespace {

namespace fsys = std::filesystem;

// Stops the copy once it has copied `after` entries.
class StopAfter : public authoring::Progress {
public:
  explicit StopAfter(int after) : FAfter(after) {}
  void Advance(int64_t n) override { FDone += static_cast<int>(n); }
  bool Cancelled() override { return FDone >= FAfter; }
  int Done() const { return FDone; }

private:
  int FAfter, FDone = 0;
};

std::string MakeWithHoles(TempDir& dir) {
  const std::string store = dir.File("holes.pst");
  TSingleFileSystem::CreateStorage(store, "pw", "", "", 0, -1, Env::Default());
  TSingleFileSystem fs(store, kReadWriteExclusive, "pw", "", "", 0, Env::Default());
  for (const char* name : {"\\gone1.bin", "\\keep.bin", "\\gone2.bin"}) {
    TSFSFileStream s(&fs, name, kModeCreate);
    const Bytes bytes = NoiseBytes(200000, 5);
    s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  EXPECT_GE(fs.CreateFolder("\\album"), 0);
  {
    TSFSFileStream s(&fs, "\\album\\own.txt", kModeCreate, "own");
    const Bytes bytes = TextBytes(5000, 2);
    s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  EXPECT_TRUE(fs.DeleteFile("\\gone1.bin"));
  EXPECT_TRUE(fs.DeleteFile("\\gone2.bin"));
  return store;
}

std::unique_ptr<TSingleFileSystem> Held(const std::string& store) {
  return std::make_unique<TSingleFileSystem>(store, kReadOnly | kModeExclusive, "pw", "", "", 0, Env::Default());
}

size_t WorkFolders(const fsys::path& folder) {
  size_t n = 0;
  for (const auto& e : fsys::directory_iterator(folder)) n += e.path().filename().string().rfind(".pictavo-", 0) == 0;
  return n;
}

TEST(Compact, CancelLeavesTheStorageAsItWas) {
  TempDir dir;
  const std::string store = MakeWithHoles(dir);
  const Bytes before = ReadAll(store);
  {
    authoring::StorageCompaction work(Held(store), 1000);
    EXPECT_EQ(work.Files(), 2);
    StopAfter progress(1);
    EXPECT_FALSE(work.Copy(progress));
    EXPECT_EQ(progress.Done(), 1);
  }
  EXPECT_EQ(ReadAll(store), before);
  EXPECT_EQ(WorkFolders(dir.Path()), 0u);
}

TEST(Compact, ShrinksAndKeepsEveryFile) {
  TempDir dir;
  const std::string store = MakeWithHoles(dir);
  authoring::StorageCompaction::Outcome outcome;
  {
    authoring::StorageCompaction work(Held(store), 1000);
    StopAfter never(1 << 30);
    ASSERT_TRUE(work.Copy(never));
    outcome = work.Switch();
  }
  EXPECT_EQ(outcome.BytesAfter, static_cast<int64_t>(fsys::file_size(store)));
  EXPECT_GT(outcome.BytesBefore - outcome.BytesAfter, 150000);  // the hole in front of keep.bin at least
  EXPECT_EQ(WorkFolders(dir.Path()), 0u);
  EXPECT_FALSE(CheckPassword(store, "", Env::Default()));
  TSingleFileSystem fs(store, kReadOnly, "pw", "", "", 0, Env::Default());
  EXPECT_EQ(ReadStored(fs, "\\keep.bin"), NoiseBytes(200000, 5));
  EXPECT_EQ(ReadStored(fs, "\\album\\own.txt", "own"), TextBytes(5000, 2));
  EXPECT_FALSE(fs.CheckItemPassword("\\album\\own.txt", ""));
}

}  // namespace
}  // namespace pictavo::test
