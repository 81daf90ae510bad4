// The tree work both front ends share, on a real storage: folders made with
// their parents, a folder deleted with its contents and cancelled between
// two entries, a file in the way, an entry's path; paths of a double-byte
// code page, whose second bytes may be 0x5C; a host tree with a name the code
// page refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "authoring/Failure.h"
#include "authoring/HostTree.h"
#include "authoring/Progress.h"
#include "authoring/StoredPaths.h"
#include "authoring/StoredTree.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "tests/support/TempDir.h"

using namespace pictavo;
using namespace pictavo::authoring;

namespace {

// Cancels by the number of times it is asked, not by the work done: CancelAfter(2) answers false,
// false, then true from the third question on.
class CancelAfter : public Progress {
public:
  explicit CancelAfter(int steps) : FLeft(steps) {}
  // Sums the reported steps, so that a test can compare them with the entries deleted.
  void Advance(int64_t n) override { Done += n; }
  bool Cancelled() override { return FLeft-- <= 0; }
  int64_t Done = 0;

private:
  int FLeft;
};

class StoredTreeTest : public ::testing::Test {
protected:
  // Each test gets a new, empty storage, created first and then opened for exclusive writing.
  void SetUp() override {
    Store = Dir.File("s.pst");
    TSingleFileSystem::CreateStorage(Store, "", "", "", 0, -1, Env::Default());
    Fs = std::make_unique<TSingleFileSystem>(Store, kReadWriteExclusive, "", "", "", 0, Env::Default());
  }
  // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test goes
  // on.
  void AddFile(const std::string& path) {
    const int32_t h = Fs->FileOpen(path, kModeCreate);
    ASSERT_GE(h, 0);
    ASSERT_EQ(Fs->FileWrite(h, "abc", 3), 3);
    Fs->FileClose(h);
  }
  // Members are destroyed in reverse order, so Fs lets go of the storage before Dir goes. Keep Dir
  // first and Fs last.
  test::TempDir Dir;
  std::string Store;
  std::unique_ptr<TSingleFileSystem> Fs;
};

TEST_F(StoredTreeTest, MakeFoldersMakesParentsAndRefusesAFileInTheWay) {
  MakeFolders(*Fs, "\\a\\b\\c");
  const int32_t c = Fs->FindEntry("\\a\\b\\c");
  ASSERT_GE(c, 0);
  // The path is rebuilt from the entry number, which shows that each folder was linked to its
  // parent.
  EXPECT_EQ(Fs->EntryPath(c), "\\a\\b\\c");
  EXPECT_EQ(EntryComponents(*Fs, c), (std::vector<std::string>{"a", "b", "c"}));
  MakeFolders(*Fs, "\\a\\b");  // all there: nothing to do
  AddFile("\\a\\f");
  try {
    // "f" is a file, so "g" has no folder to lie in. The failure names the component in the way,
    // "a\f", not the whole path asked for.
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
  // The count includes the folder itself: t, u, 1 and 2.
  EXPECT_EQ(EntriesIn(*Fs, Fs->EntryInfo(Fs->FindEntry("\\t"))), 4);
  // Two questions are answered with false, so two of the four entries go before the third stops
  // the run. Contents go first, which is why "\t" must still be found.
  CancelAfter twoSteps(2);
  EXPECT_FALSE(DeleteTree(*Fs, "\\t", &twoSteps));
  EXPECT_EQ(twoSteps.Done, 2);
  EXPECT_GE(Fs->FindEntry("\\t"), 0);  // what is left is whole
  // The limit of 100 is far above the two entries left, so this run finishes; 2 + 2 makes up the
  // four counted above.
  CancelAfter never(100);
  EXPECT_TRUE(DeleteTree(*Fs, "t", &never));  // as typed: no leading separator
  EXPECT_EQ(never.Done, 2);
  EXPECT_LT(Fs->FindEntry("\\t"), 0);
}

TEST_F(StoredTreeTest, DeleteTreeRefusesAnOpenFile) {
  MakeFolders(*Fs, "\\t");
  AddFile("\\t\\open");
  // The handle stays open during DeleteTree, which must then fail and name this file by its full
  // path.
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
  // Would record any request for a password and cancel it. CheckItemPassword must answer from its
  // arguments alone, so asked has to stay false.
  Fs->OnPassword = [&](TSingleFileSystem&, const std::string&, std::string&, bool& cancel) { asked = cancel = true; };
  // The comparison minds case. A file without a password accepts any text, while a path that does
  // not exist is refused even with an empty one.
  EXPECT_TRUE(Fs->CheckItemPassword("\\p", "secret"));
  EXPECT_FALSE(Fs->CheckItemPassword("\\p", "Secret"));
  EXPECT_TRUE(Fs->CheckItemPassword("\\plain", "anything"));
  EXPECT_FALSE(Fs->CheckItemPassword("\\none", ""));
  EXPECT_FALSE(asked);
}

// "\x95\x5C" is one character in code page 932 (its second byte is a
// backslash) and a name with a separator in 1252.
TEST(StoredPathsTest, ADoubleByteCharacterIsNoSeparator) {
  const CodePage& cp932 = CodePage::Get(932);
  const CodePage& cp1252 = CodePage::Get(1252);
  const std::string kanji = "\x95\x5C";
  // Taken byte by byte, the 0x5C inside the character would count as another separator and split
  // the name in two.
  EXPECT_EQ(ParentPath("\\" + kanji + "\\b", cp932), "\\" + kanji);
  EXPECT_EQ(LastName("\\a\\" + kanji, cp932), kanji);
  EXPECT_EQ(LastName("\\a\\" + kanji, cp1252), "\x95");  // its trailing separator trimmed
  EXPECT_EQ(JoinStoragePath("\\" + kanji, "c", cp932), "\\" + kanji + "\\c");
  EXPECT_FALSE(EndsWithSeparator("\\" + kanji, cp932));
  // The same two bytes are one harmless character in 932, but in 1252 they hold a separator and so
  // cannot serve as a single local name.
  EXPECT_TRUE(IsSafeLocalName(kanji, cp932));
  EXPECT_FALSE(IsSafeLocalName(kanji, cp1252));
}

TEST(StoredPathsTest, FoldersOfADoubleByteStorageSplitByItsCodePage) {
  test::TempDir dir;
  const std::string store = dir.File("j.pst");
  TSingleFileSystem::CreateStorage(store, "", "", "", 0, -1, Env::Default());
  Env env;
  // The code page has to be set before the storage is opened with this Env, as the paths below are
  // split by it.
  env.SetNameCodePage(932);
  TSingleFileSystem fs(store, kReadWriteExclusive, "", {}, {}, 0, env);
  const std::string kanji = "\x95\x5C";
  MakeFolders(fs, "\\" + kanji + "\\b");
  const int32_t b = fs.FindEntry("\\" + kanji + "\\b");
  ASSERT_GE(b, 0);
  // A split at the 0x5C byte would show here as a first component of 0x95 alone.
  EXPECT_EQ(EntryComponents(fs, b), (std::vector<std::string>{kanji, "b"}));
  EXPECT_TRUE(DeleteTree(fs, "\\" + kanji));
  EXPECT_LT(fs.FindEntry("\\" + kanji), 0);
  // The listing of the root also catches a stray folder left under a wrongly split name, which a
  // search for the right name would miss.
  EXPECT_TRUE(fs.FolderEntries("\\").empty());
}

// Keeps only the refusals, by bare file name so that the temporary folder's path does not matter;
// the other notices are dropped.
class RecordedNotices : public TreeNotices {
public:
  void TooDeep(const std::filesystem::path&) override {}
  void Unreadable(const std::filesystem::path&, const std::error_code&) override {}
  void LinkSkipped(const std::filesystem::path&) override {}
  void Refused(const std::filesystem::path& entry) override { Refusals.push_back(entry.filename().string()); }
  std::vector<std::string> Refusals;
};

TEST(HostTreeTest, ARefusedNameIsLeftOutAndTheTreeIsNotWhole) {
  test::TempDir dir;
  const std::filesystem::path top = dir.Path() / "top";
  std::filesystem::create_directories(top / "sub");
  // A stream creates files but no folders, so "sub" has to exist before "sub/inner" is written.
  for (const char* name : {"keep", "refused", "sub/inner"}) std::ofstream(top / name) << "x";
  RecordedNotices notices;
  std::vector<AddItem> items;
  // The callback turns a host path into the name to store, and nullopt refuses the entry. Here
  // every name but "refused" is kept as it is.
  PlanTree(
      top, "\\top", items,
      [](const std::string& host) -> std::optional<std::string> {
        const std::string base = std::filesystem::path(host).filename().string();
        if (base == "refused") return std::nullopt;
        return base;
      },
      notices, CodePage::Get(1252));
  EXPECT_EQ(notices.Refusals, std::vector<std::string>{"refused"});
  std::vector<std::string> stored;
  for (const AddItem& item : items) stored.push_back(item.StoredName);
  // A folder comes before its contents and siblings follow by name; the refused file gets no item
  // at all.
  EXPECT_EQ(stored, (std::vector<std::string>{"\\top", "\\top\\keep", "\\top\\sub", "\\top\\sub\\inner"}));
  // Index 0 is "\top" and index 2 is "\top\sub" in the order checked above. An empty HostFile
  // marks a folder as not whole, and the refusal marks only the folder it happened in, not the one
  // below.
  EXPECT_TRUE(items[0].HostFile.empty()) << "the tree with a refused name counts as not whole";
  EXPECT_FALSE(items[2].HostFile.empty()) << "a folder below, with nothing refused, is whole";
}

}  // namespace
