// Refreshing a stored folder from its host folder: what the plan finds (new,
// changed by size or by time alone, unchanged, missing), that a plan of an
// unchanged tree on a storage opened for reading leaves nothing to write, that
// a second plan with the sizes learned opens no unchanged file, and that an
// input failing on the way is counted while the others go on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "authoring/HostFiles.h"
#include "authoring/HostTree.h"
#include "authoring/Update.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "storage/format/OpenMode.h"
#include "tests/support/StoredFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

using namespace pictavo;
using namespace pictavo::authoring;
namespace fsys = std::filesystem;

namespace {

class NoNotices : public TreeNotices {
public:
  void TooDeep(const fsys::path&) override {}
  void Unreadable(const fsys::path&, const std::error_code&) override {}
  void LinkSkipped(const fsys::path&) override {}
  void Refused(const fsys::path&) override {}
};

void Write(const fsys::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

std::string Text(TSingleFileSystem& fs, const std::string& path) {
  const std::vector<uint8_t> bytes = ReadStored(fs, path);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<AddItem> Tree(TSingleFileSystem& fs, const fsys::path& folder) {
  std::vector<AddItem> items;
  NoNotices notices;
  PlanTree(
      folder, "\\album", items, [](const std::string& host) { return HostPath(host).filename().string(); }, notices,
      fs.NameCodePage());
  return items;
}

// Records the outcomes as the front ends hear them.
class Outcomes : public UpdateProgress {
public:
  void Finished(const UpdateStep& step, const Failure* failure) override {
    if (failure != nullptr) Failed.push_back(step.Item.StoredName);
  }
  std::vector<std::string> Failed;
};

UpdateReport Refresh(TSingleFileSystem& fs, const UpdatePlan& plan, Outcomes& outcomes) {
  FileAdder adder(fs, 0, "", outcomes);
  return RunUpdate(fs, plan, adder, outcomes);
}

// A storage of compressed files that holds the folder "album" as added.
class UpdateTest : public ::testing::Test {
protected:
  void SetUp() override {
    fsys::create_directories(Host / "sub");
    Write(Host / "same.txt", std::string(5000, 's'));  // compresses: stored size differs from its own
    Write(Host / "size.txt", "old");
    Write(Host / "time.txt", "tick");
    Write(Host / "sub" / "gone.txt", "bye");
    TSingleFileSystem::CreateStorage(Store, "", "", "", 2, -1, Env::Default());
    TSingleFileSystem fs(Store, kReadWriteExclusive, "", "", "", 0, Env::Default());
    Outcomes outcomes;
    const UpdateReport first = Refresh(fs, PlanUpdate(fs, Tree(fs, Host), {}), outcomes);
    ASSERT_EQ(first.Added, 4);
  }

  test::TempDir Dir;
  fsys::path Host = Dir.Path() / "album";
  std::string Store = Dir.File("s.pst");
};

TEST_F(UpdateTest, AnUnchangedTreeLeavesNothingToWrite) {
  TSingleFileSystem fs(Store, kReadOnly, "", "", "", 0, Env::Default());
  const UpdatePlan plan = PlanUpdate(fs, Tree(fs, Host), {true, "", {}});
  EXPECT_FALSE(plan.HasWork());
  EXPECT_EQ(plan.Count(UpdateAction::Unchanged), 4);
  EXPECT_EQ(plan.Count(UpdateAction::Folder), 2);
}

TEST_F(UpdateTest, NewChangedAndMissingFilesAreFoundAndOnlyTheyAreWritten) {
  Write(Host / "new.txt", "fresh");
  Write(Host / "size.txt", "longer now");
  // The same size, another time: a change all the same.
  const auto time = fsys::last_write_time(Host / "time.txt");
  Write(Host / "time.txt", "tock");
  fsys::last_write_time(Host / "time.txt", time + std::chrono::seconds(3));
  fsys::remove_all(Host / "sub");

  for (const bool deleteMissing : {false, true}) {
    SCOPED_TRACE(deleteMissing ? "removing what is missing" : "keeping what is missing");
    const fsys::path copy = Dir.Path() / (deleteMissing ? "b.pst" : "a.pst");
    fsys::copy_file(Store, copy);
    TSingleFileSystem fs(copy.string(), kReadWriteExclusive, "", "", "", 0, Env::Default());
    Outcomes outcomes;
    const UpdatePlan plan = PlanUpdate(fs, Tree(fs, Host), {deleteMissing, "", {}});
    const UpdateReport report = Refresh(fs, plan, outcomes);
    EXPECT_EQ(report.Added, 1);
    EXPECT_EQ(report.Replaced, 2);
    EXPECT_EQ(report.Unchanged, 1);
    EXPECT_EQ(report.Failed, 0);
    EXPECT_EQ(report.Removed, deleteMissing ? 2 : 0);  // the folder and the file in it
    EXPECT_EQ(report.Kept, deleteMissing ? 0 : 2);
    EXPECT_EQ(Text(fs, "\\album\\size.txt"), "longer now");
    EXPECT_EQ(Text(fs, "\\album\\time.txt"), "tock");
    EXPECT_EQ(Text(fs, "\\album\\new.txt"), "fresh");
    EXPECT_EQ(fs.FindEntry("\\album\\sub") >= 0, !deleteMissing);
    // The stored times are the host files' again: a second refresh finds
    // nothing, and the unchanged file was never written.
    EXPECT_FALSE(PlanUpdate(fs, Tree(fs, Host), {deleteMissing, "", {}}).HasWork());
    EXPECT_EQ(fs.EntryInfo(fs.FindEntry("\\album\\same.txt")).LastWriteTime,
              *FileWriteTime(Host / "same.txt"));
  }
}

TEST_F(UpdateTest, ASecondPlanWithTheSizesLearnedOpensNoUnchangedFile) {
  Write(Host / "size.txt", "longer now");
  SizeMemo memo;
  {
    TSingleFileSystem fs(Store, kReadOnly, "", "", "", 0, Env::Default());
    ASSERT_TRUE(PlanUpdate(fs, Tree(fs, Host), {}, &memo).HasWork());
  }
  // A clock that moves on at every reading, so that any open shows.
  test::TestEnv env;
  uint64_t now = test::kFixedNow;
  env.Now = [&now] { return now += 20000000; };
  TSingleFileSystem fs(Store, kReadWriteExclusive, "", "", "", 0, env);
  const int32_t same = fs.FindEntry("\\album\\same.txt");
  const uint64_t accessed = fs.EntryInfo(same).LastAccessTime;
  const UpdatePlan plan = PlanUpdate(fs, Tree(fs, Host), {}, &memo);
  EXPECT_EQ(plan.Count(UpdateAction::Replace), 1);
  EXPECT_EQ(plan.Count(UpdateAction::Unchanged), 3);
  // An open for reading on a writable storage stamps the access time.
  EXPECT_EQ(fs.EntryInfo(same).LastAccessTime, accessed);
}

TEST_F(UpdateTest, AStoredFileThatCannotBeReadIsReplacedByTheHostCopy) {
  // The host file the storage holds is truncated in its stored form: the
  // stored size (its header) no longer reads.
  {
    TSingleFileSystem fs(Store, kReadWriteExclusive, "", "", "", 0, Env::Default());
    const int32_t h = fs.FileOpen("\\album\\same.txt", kReadWrite);
    ASSERT_GE(h, 0);
    ASSERT_EQ(fs.FileSetSize(h, 10), 10);
    fs.FileClose(h);
    // Writing stamped the time of writing; the host's is put back.
    ASSERT_TRUE(fs.FileSetWriteTime("\\album\\same.txt", *FileWriteTime(Host / "same.txt")));
  }
  TSingleFileSystem fs(Store, kReadWriteExclusive, "", "", "", 0, Env::Default());
  const UpdatePlan plan = PlanUpdate(fs, Tree(fs, Host), {});
  EXPECT_EQ(plan.Count(UpdateAction::Replace), 1);
  Outcomes outcomes;
  EXPECT_EQ(Refresh(fs, plan, outcomes).Replaced, 1);
  EXPECT_EQ(Text(fs, "\\album\\same.txt"), std::string(5000, 's'));
}

TEST_F(UpdateTest, AnInputThatFailsIsCountedAndTheOthersGoOn) {
  Write(Host / "size.txt", "longer now");
  Write(Host / "time.txt", "changed!");
  TSingleFileSystem fs(Store, kReadWriteExclusive, "", "", "", 0, Env::Default());
  const UpdatePlan plan = PlanUpdate(fs, Tree(fs, Host), {});
  fsys::remove(Host / "size.txt");  // vanishes between the plan and its run
  Outcomes outcomes;
  const UpdateReport report = Refresh(fs, plan, outcomes);
  EXPECT_EQ(report.Failed, 1);
  EXPECT_EQ(report.Replaced, 1);
  EXPECT_EQ(outcomes.Failed, std::vector<std::string>{"\\album\\size.txt"});
  EXPECT_EQ(Text(fs, "\\album\\size.txt"), "old");  // the old version stays
  EXPECT_EQ(Text(fs, "\\album\\time.txt"), "changed!");
}

TEST_F(UpdateTest, AFolderNotReadWholeLosesNothingAndLeftOutInputsAreNoneMissing) {
  fsys::remove_all(Host / "sub");
  TSingleFileSystem fs(Store, kReadOnly, "", "", "", 0, Env::Default());
  std::vector<AddItem> items = Tree(fs, Host);
  items.front().HostFile.clear();  // as PlanTree leaves a folder it could not read whole
  const UpdatePlan plan = PlanUpdate(fs, items, {true, "", {}});
  EXPECT_EQ(plan.Count(UpdateAction::Remove), 0);
  // An input left out (the storage's own file, say) is a skip, not missing.
  const UpdatePlan skipping =
      PlanUpdate(fs, Tree(fs, Host), {true, "", [](const AddItem& item) { return item.StoredName == "\\album\\size.txt"; }});
  EXPECT_EQ(skipping.Count(UpdateAction::Skip), 1);
  EXPECT_EQ(skipping.Count(UpdateAction::Remove), 1);  // sub, which the host no longer has
}

}  // namespace
