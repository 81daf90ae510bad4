// The switch from an old storage's part files to a new one's, on plain files:
// what it replaces, what it refuses, and what the next open does with the
// record a run leaves.
#include "authoring/StorageSwitch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/Error.h"
#include "tests/support/TempDir.h"

namespace pictavo::authoring {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is written out and closed by the end of the statement and
// the next call can read or rename it. Text already in the file is replaced.
void Put(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
// A file that cannot be opened reads as an empty text, so the tests ask fs::exists where presence
// itself matters.
std::string Get(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
// rfind with position 0 can match only at the start of the name, which makes it a prefix test;
// each match adds 1.
size_t WorkFolders(const fs::path& folder) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(folder)) n += e.path().filename().string().rfind(".pictavo-", 0) == 0;
  return n;
}
// Gives the message of the Exception that f raises, or an empty text when f returns normally.
// Callers search the result for a phrase, so a call that wrongly succeeds fails their check too.
std::string RaisedBy(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return {};
}

class StorageSwitchTest : public ::testing::Test {
protected:
  test::TempDir dir;
  // Initialized from dir, so it must stay declared after it.
  std::string store = dir.File("s.pvs");
  // Only builds paths, in the order given; no file is made. The tests write the old parts
  // themselves.
  std::vector<std::string> Parts(const std::vector<std::string>& names) {
    std::vector<std::string> parts;
    for (const std::string& n : names) parts.push_back(dir.File(n));
    return parts;
  }
  // New parts "s.pvs", "s.pvs1", ... in the work folder, with "new" texts.
  std::vector<std::string> NewParts(const StorageSwitch& work, int count) {
    std::vector<std::string> parts;
    for (int i = 0; i < count; ++i) {
      // concat appends without a separator: i = 0 leaves "s.pvs", i = 1 gives "s.pvs1".
      const fs::path p = fs::path(work.NewStorageName()).concat(i ? std::to_string(i) : "");
      Put(p, "new " + std::to_string(i));
      parts.push_back(p.string());
    }
    return parts;
  }
};

// Three old parts meet two new ones: parts 0 and 1 take the new texts, and "s.pvs2", which has no
// successor, must go.
TEST_F(StorageSwitchTest, ReplacesEveryPartAndRemovesTheOnesLeftOver) {
  const auto old = Parts({"s.pvs", "s.pvs1", "s.pvs2"});
  for (size_t i = 0; i < old.size(); ++i) Put(old[i], "old " + std::to_string(i));
  StorageSwitch work(store, "compact", old);
  // Counts the calls of the callback given to Switch, which must run exactly once.
  int released = 0;
  EXPECT_TRUE(work.Switch(old, NewParts(work, 2), [&] { ++released; }).empty());
  EXPECT_EQ(released, 1);
  EXPECT_EQ(Get(old[0]), "new 0");
  EXPECT_EQ(Get(old[1]), "new 1");
  EXPECT_FALSE(fs::exists(old[2]));
  EXPECT_FALSE(fs::exists(SwitchRecordName(store)));
  // A completed switch leaves no record, so the next open has nothing to finish.
  EXPECT_EQ(FinishPendingSwitch(store), PendingSwitch::None);
}

TEST_F(StorageSwitchTest, NeverReplacesAFileThatIsNoPartOfTheStorage) {
  Put(store, "old 0");
  Put(dir.File("s.pvs1"), "someone else's");
  {
    // Only the storage's first file is listed as a part, so "s.pvs1" counts as a stranger although
    // the second new part would need its name. The inner block destroys work before the work
    // folders are counted at the end.
    StorageSwitch work(store, "create", {store});
    // The new storage would take the next free number beside the storage.
    EXPECT_TRUE(fs::exists(fs::path(work.Folder()) / "s.pvs1"));
    const std::string why = RaisedBy([&] { work.Switch({store}, NewParts(work, 2), [] {}); });
    EXPECT_NE(why.find("is no part of the storage"), std::string::npos) << why;
  }
  EXPECT_EQ(Get(store), "old 0");
  EXPECT_EQ(Get(dir.File("s.pvs1")), "someone else's");
  EXPECT_EQ(WorkFolders(dir.Path()), 0u);
}

TEST_F(StorageSwitchTest, TheNextOpenWaitsForASwitchInProgress) {
  Put(store, "old 0");
  Put(SwitchRecordName(store), "PVSWITCH");
  // The handle held here stands for a switch still running. The record is just eight bytes long,
  // yet the answer must be that it is in use, not that it is cut short or damaged.
  const switchfiles::Handle held = switchfiles::OpenHeld(SwitchRecordName(store), false);
  ASSERT_NE(held, switchfiles::kNone);
  const std::string why = RaisedBy([&] { FinishPendingSwitch(store); });
  // Closed before the checks, so that the record is free again whatever they find.
  switchfiles::Close(held);
  EXPECT_NE(why.find("in use by another process"), std::string::npos) << why;
  EXPECT_TRUE(fs::exists(SwitchRecordName(store)));
}

// A record cut short can be met only where it is written under its own name
// (then no rename was made yet); elsewhere it, like one changed, is damage
// the next open leaves alone.
TEST_F(StorageSwitchTest, ARecordThatIsNotWholeIsUndoneOnlyWhereAKillCanCutItShort) {
  Put(store, "old 0");
  struct Case {
    std::string bytes;
    bool cutShort;
  };
  std::string whole = "PVSWITCH";
  // The explicit length 8 keeps the zero bytes, where a plain C string would end after the first
  // byte. The record comes to 8 + 8 + 48 = 64 bytes.
  whole += std::string("\x01\0\0\0\x40\0\0\0", 8) + std::string(48, 'x');
  // The first two are true beginnings of the record, 5 and 30 bytes long. The third has its full
  // length but filler for content. The last is shorter than the second yet starts with other
  // letters, so being short is not enough to be undone.
  for (const Case& c : {Case{"PVSWI", true}, Case{whole.substr(0, 30), true}, Case{whole, false},
                        Case{"NOTARECORD-----------", false}}) {
    Put(SwitchRecordName(store), c.bytes);
    // Where records are not written in place, even the two short ones must be reported as damage
    // and kept.
    if (c.cutShort && switchfiles::RecordWrittenInPlace()) {
      EXPECT_EQ(FinishPendingSwitch(store), PendingSwitch::RolledBack);
      EXPECT_FALSE(fs::exists(SwitchRecordName(store)));
    } else {
      const std::string why = RaisedBy([&] { FinishPendingSwitch(store); });
      EXPECT_NE(why.find("is damaged"), std::string::npos) << why;
      EXPECT_TRUE(fs::exists(SwitchRecordName(store)));
    }
    // Whichever way the record is treated, the storage's own file stays as it was.
    EXPECT_EQ(Get(store), "old 0");
  }
}

// The owner file decides: a folder naming this storage goes, one naming another storage stays and
// is reported, one with an empty owner file goes unreported. ".pictavo-keep" has no owner file and
// is neither removed nor reported.
TEST_F(StorageSwitchTest, LeftoverFoldersOfThisStorageGoAndOthersAreNamed) {
  Put(store, "old 0");
  const fs::path mine = dir.Path() / ".pictavo-compact-00000001";
  const fs::path other = dir.Path() / ".pictavo-create-00000002";
  const fs::path empty = dir.Path() / ".pictavo-compact-00000003";
  const fs::path unrelated = dir.Path() / ".pictavo-keep";
  for (const fs::path& f : {mine, other, empty, unrelated}) fs::create_directory(f);
  Put(mine / "owner", "storage s.pvs\nprocess 1\n");
  Put(mine / "s.pvs", "a copy");
  Put(other / "owner", "storage t.pvs\nprocess 1\n");
  Put(other / "t.pvs", "a copy");
  Put(empty / "owner", "");
  EXPECT_EQ(ClearLeftoverFolders(store), std::vector<std::string>{other.filename().string()});
  EXPECT_FALSE(fs::exists(mine));
  EXPECT_FALSE(fs::exists(empty));
  EXPECT_TRUE(fs::exists(other / "t.pvs"));
  EXPECT_TRUE(fs::exists(unrelated));
}

}  // namespace
}  // namespace pictavo::authoring
