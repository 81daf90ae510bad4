// The tree work both front ends share, on a real storage: folders made with
// their parents, a folder deleted with its contents and cancelled between
// two entries, a file in the way, an entry's path.
#include <gtest/gtest.h>

#include <filesystem>

#include "authoring/Failure.h"
#include "authoring/Progress.h"
#include "authoring/StoredTree.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "tests/support/TempDir.h"

using namespace pictavo;
using namespace pictavo::authoring;

namespace {

class CancelAfter : public Progress {
public:
  explicit CancelAfter(int steps) : FLeft(steps) {}
  void Advance(int64_t n) override { Done += n; }
  bool Cancelled() override { return FLeft-- <= 0; }
  int64_t Done = 0;

private:
  int FLeft;
};

class StoredTreeTest : public ::testing::Test {
protected:
  void SetUp() override {
    Store = Dir.File("s.pst");
    TSingleFileSystem::CreateStorage(Store, "", "", "", 0);
    Fs = std::make_unique<TSingleFileSystem>(Store, kReadWriteExclusive, "");
  }
  void AddFile(const std::string& path) {
    const int32_t h = Fs->FileOpen(path, kModeCreate);
    ASSERT_GE(h, 0);
    ASSERT_EQ(Fs->FileWrite(h, "abc", 3), 3);
    Fs->FileClose(h);
  }
  test::TempDir Dir;
  std::string Store;
  std::unique_ptr<TSingleFileSystem> Fs;
};

TEST_F(StoredTreeTest, MakeFoldersMakesParentsAndRefusesAFileInTheWay) {
  MakeFolders(*Fs, "\\a\\b\\c");
  const int32_t c = Fs->FindEntry("\\a\\b\\c");
  ASSERT_GE(c, 0);
  EXPECT_EQ(Fs->EntryPath(c), "\\a\\b\\c");
  EXPECT_EQ(EntryComponents(*Fs, c), (std::vector<std::string>{"a", "b", "c"}));
  MakeFolders(*Fs, "\\a\\b");  // all there: nothing to do
  AddFile("\\a\\f");
  try {
    MakeFolders(*Fs, "\\a\\f\\g");
    FAIL() << "a file in the way was taken for a folder";
  } catch (const Failure& f) {
    EXPECT_EQ(f.What, Problem::NotAFolder);
    EXPECT_EQ(f.Subject, "a\\f");
  }
  EXPECT_LT(Fs->FindEntry("\\a\\f\\g"), 0);
}

TEST_F(StoredTreeTest, DeleteTreeRemovesContentsFirstAndStopsBetweenEntries) {
  MakeFolders(*Fs, "\\t\\u");
  AddFile("\\t\\u\\1");
  AddFile("\\t\\2");
  EXPECT_EQ(EntriesIn(*Fs, Fs->EntryInfo(Fs->FindEntry("\\t"))), 4);
  CancelAfter twoSteps(2);
  EXPECT_FALSE(DeleteTree(*Fs, "\\t", &twoSteps));
  EXPECT_EQ(twoSteps.Done, 2);
  EXPECT_GE(Fs->FindEntry("\\t"), 0);  // what is left is whole
  CancelAfter never(100);
  EXPECT_TRUE(DeleteTree(*Fs, "t", &never));  // as typed: no leading separator
  EXPECT_EQ(never.Done, 2);
  EXPECT_LT(Fs->FindEntry("\\t"), 0);
}

TEST_F(StoredTreeTest, DeleteTreeRefusesAnOpenFile) {
  MakeFolders(*Fs, "\\t");
  AddFile("\\t\\open");
  const int32_t h = Fs->FileOpen("\\t\\open", kReadOnly);
  ASSERT_GE(h, 0);
  try {
    DeleteTree(*Fs, "\\t");
    FAIL() << "an open file was deleted";
  } catch (const Failure& f) {
    EXPECT_EQ(f.What, Problem::CannotDelete);
    EXPECT_EQ(f.Subject, "\\t\\open");
  }
  Fs->FileClose(h);
}

TEST_F(StoredTreeTest, FilePasswordIsCheckedWithoutAsking) {
  const int32_t h = Fs->FileOpen("\\p", kModeCreate, "secret");
  ASSERT_GE(h, 0);
  Fs->FileClose(h);
  AddFile("\\plain");
  bool asked = false;
  Fs->OnPassword = [&](TSingleFileSystem&, const std::string&, std::string&, bool& cancel) { asked = cancel = true; };
  EXPECT_TRUE(Fs->CheckItemPassword("\\p", "secret"));
  EXPECT_FALSE(Fs->CheckItemPassword("\\p", "Secret"));
  EXPECT_TRUE(Fs->CheckItemPassword("\\plain", "anything"));
  EXPECT_FALSE(Fs->CheckItemPassword("\\none", ""));
  EXPECT_FALSE(asked);
}

}  // namespace
