// Renaming and moving entries within a storage: what "move SRC... DEST"
// plans, what a move refuses, what it changes (the entry's record alone: its
// number, pages and times stay, a folder takes its tree along, listings keep
// their order), and that a stop at any of its writes leaves the entry under
// its old path or its new one.
#include "authoring/Move.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "tests/support/FaultEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestData.h"
#include "tests/support/TestEnv.h"
#include "tests/support/StoredFiles.h"

namespace pictavo::test {
namespace {

using authoring::MoveProblem;
using authoring::MoveStep;

std::vector<std::string> Names(TSingleFileSystem& fs, const std::string& folder) {
  std::vector<std::string> names;
  for (const EntryDetails& e : fs.FolderEntries(folder)) names.push_back(e.Name);
  return names;
}

const Bytes kA = NoiseBytes(9000, 1), kY = TextBytes(20000, 2);

class Move : public ::testing::Test {
protected:
  Move() {
    env.Parts = [this](const std::string& name, bool readOnly, bool exclusive, bool) {
      return std::unique_ptr<TSFSAbstractFile>(new FaultyFile(name, readOnly, exclusive, plan));
    };
    TSingleFileSystem fs(store, kModeCreate, "pw", "", "", 0, env);
    WriteStored(fs, "\\a.txt", kA, 2);
    WriteStored(fs, "\\b.txt", TextBytes(300, 3), 2);
    fs.CreateFolder("\\docs");
    WriteStored(fs, "\\docs\\x.txt", TextBytes(100, 4), 2);
    fs.CreateFolder("\\docs\\sub");
    WriteStored(fs, "\\docs\\sub\\y.txt", kY, 2);
    WriteStored(fs, "\\e.txt", TextBytes(50, 5), 2);
  }
  std::unique_ptr<TSingleFileSystem> Open() {
    return std::make_unique<TSingleFileSystem>(store, kReadWrite, "pw", "", "", 0, env);
  }

  TempDir dir;
  std::string store = dir.File("m.pvs");
  FaultPlan plan;
  TestEnv env;
};

TEST_F(Move, PlansRenamesAndMovesIntoFolders) {
  auto fs = Open();
  struct Case {
    std::vector<std::string> Sources;
    std::string Dest;
    std::vector<std::string> Targets;  // empty: refused with Problem
    MoveProblem Problem = MoveProblem::Refused;
  };
  const std::vector<Case> cases = {
      {{"a.txt"}, "c.txt", {"c.txt"}},
      {{"a.txt"}, "docs", {"docs\\a.txt"}},
      {{"a.txt"}, "docs/", {"docs\\a.txt"}},
      {{"a.txt"}, "/", {"\\a.txt"}},
      {{"a.txt", "b.txt"}, "docs/sub", {"docs/sub\\a.txt", "docs/sub\\b.txt"}},
      // A folder given in another case is itself: a rename, not a move into itself.
      {{"docs"}, "DOCS", {"DOCS"}},
      {{"a.txt", "b.txt"}, "new", {}, MoveProblem::NoFolder},
      {{"a.txt"}, "new/", {}, MoveProblem::NoFolder},
      {{"a.txt", "e.txt"}, "b.txt", {}, MoveProblem::NotAFolder},
      {{"docs"}, "docs/", {"docs\\docs"}},  // into itself, which the move refuses
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sources.front() + " -> " + c.Dest);
    try {
      std::vector<std::string> targets;
      for (const MoveStep& s : authoring::PlanMove(*fs, c.Sources, c.Dest)) targets.push_back(s.Target);
      EXPECT_EQ(targets, c.Targets);
    } catch (const authoring::MoveFailure& f) {
      EXPECT_TRUE(c.Targets.empty()) << f.what();
      EXPECT_EQ(f.What, c.Problem);
    }
  }
}

TEST_F(Move, RefusesWhatWouldLoseOrTangleEntries) {
  const Bytes image = ReadAll(store);
  {
    auto fs = Open();
    struct Case {
      MoveStep Step;
      MoveProblem Problem;
    };
    const std::vector<Case> cases = {
        {{"a.txt", "B.TXT"}, MoveProblem::NameTaken},  // case ignored
        {{"a.txt", "docs\\X.TXT"}, MoveProblem::NameTaken},
        {{"docs", "docs\\docs"}, MoveProblem::IntoItself},
        {{"docs", "docs\\sub\\d"}, MoveProblem::IntoItself},
        {{"a.txt", "b.txt\\a.txt"}, MoveProblem::NotAFolder},
        {{"a.txt", "none\\a.txt"}, MoveProblem::NoFolder},
        {{"\\", "x"}, MoveProblem::RootSource},
        {{"none", "x"}, MoveProblem::NoSource},
        {{"a.txt", "docs\\.."}, MoveProblem::BadName},
        {{"a.txt", "docs\\" + std::string(260, 'n')}, MoveProblem::BadName},
    };
    for (const Case& c : cases) {
      try {
        authoring::MoveEntry(*fs, c.Step);
        ADD_FAILURE() << c.Step.Source << " -> " << c.Step.Target << " was moved";
      } catch (const authoring::MoveFailure& f) {
        EXPECT_EQ(f.What, c.Problem) << c.Step.Source << " -> " << c.Step.Target << ": " << f.what();
      }
    }
    // The file system refuses the same on its own, whoever calls it.
    const int32_t docs = fs->FindEntry("\\docs"), sub = fs->FindEntry("\\docs\\sub"), a = fs->FindEntry("\\a.txt");
    EXPECT_FALSE(fs->MoveEntry(docs, sub, "d"));
    EXPECT_FALSE(fs->MoveEntry(docs, docs, "d"));
    EXPECT_FALSE(fs->MoveEntry(a, fs->FindEntry("\\b.txt"), "a.txt"));
    EXPECT_FALSE(fs->MoveEntry(a, kDirRoot, "E.TXT"));
    EXPECT_FALSE(fs->MoveEntry(a, kDirRoot, "x\\y"));
  }
  EXPECT_EQ(ReadAll(store), image) << "a refused move wrote something";
}

TEST_F(Move, ChangesTheRecordAloneAndKeepsListings) {
  std::vector<std::string> root;
  int32_t a = -1, docs = -1;
  EntryDetails before;
  {
    auto fs = Open();
    ASSERT_GE(fs->CreateFolder("\\archive"), 0);
    root = Names(*fs, "\\");
    a = fs->FindEntry("\\a.txt");
    docs = fs->FindEntry("\\docs");
    before = fs->EntryInfo(a);
  }
  const auto size = std::filesystem::file_size(store);
  {
    auto fs = Open();
    authoring::MoveEntry(*fs, {"a.txt", "renamed.txt"});
    authoring::MoveEntry(*fs, {"e.txt", "E.TXT"});  // a new spelling of its own name
  }
  {
    // Renamed in their folder, both keep their places in its listing (the
    // listing is rebuilt from the entry numbers at every opening).
    auto fs = Open();
    std::vector<std::string> expected;
    for (const std::string& n : root) expected.push_back(n == "a.txt" ? "renamed.txt" : n == "e.txt" ? "E.TXT" : n);
    EXPECT_EQ(Names(*fs, "\\"), expected);
    authoring::MoveEntry(*fs, {"docs", "archive\\Docs"});  // a folder with its tree
  }
  EXPECT_EQ(std::filesystem::file_size(store), size) << "pages were added";
  auto fs = Open();
  EXPECT_EQ(fs->FindEntry("\\renamed.txt"), a);
  EXPECT_LT(fs->FindEntry("\\a.txt"), 0);
  const EntryDetails after = fs->EntryInfo(a);
  EXPECT_EQ(after.StoredSize, before.StoredSize);
  EXPECT_EQ(after.LastWriteTime, before.LastWriteTime);
  EXPECT_EQ(after.CreationTime, before.CreationTime);
  EXPECT_EQ(ReadStored(*fs, "\\renamed.txt"), kA);
  EXPECT_EQ(fs->FindEntry("\\archive\\docs"), docs);
  EXPECT_EQ(ReadStored(*fs, "\\archive\\docs\\sub\\y.txt"), kY);
  EXPECT_LT(fs->FindEntry("\\docs"), 0);
  EXPECT_EQ(Names(*fs, "\\archive"), std::vector<std::string>{"Docs"});
}

// A move is one directory write: killed at any of its calls, or with that
// call failed, the entry is under exactly one of its two paths and reads
// whole, and the rest of the tree is as it was.
TEST_F(Move, AStopAtAnyWriteLeavesTheOldPathOrTheNew) {
  const Bytes image = ReadAll(store);
  for (const MoveStep& step : {MoveStep{"a.txt", "docs\\sub\\a2.txt"}, MoveStep{"docs", "d2"}}) {
    plan = FaultPlan{};
    plan.failAt = 0;
    plan.writesOnly = plan.flushes = true;
    {
      auto fs = Open();
      authoring::MoveEntry(*fs, step);
      fs->Flush();
    }
    const int64_t calls = plan.calls;
    for (const bool crash : {false, true}) {
      for (int64_t k = 1; k <= calls; ++k) {
        WriteAll(store, image);
        plan = FaultPlan{};
        plan.failAt = k;
        plan.writesOnly = plan.flushes = true;
        plan.crash = crash;
        bool moved = true;
        try {
          auto fs = Open();
          authoring::MoveEntry(*fs, step);
          fs->Flush();
        } catch (const Exception&) {
          moved = false;
        }
        plan = FaultPlan{};
        auto fs = Open();
        const bool atOld = fs->FindEntry(step.Source) >= 0, atNew = fs->FindEntry(step.Target) >= 0;
        EXPECT_NE(atOld, atNew) << step.Source << ", call " << k << (crash ? " killed" : " failed");
        EXPECT_TRUE(!moved || atNew);
        const std::string base = atNew ? step.Target : step.Source;
        const std::string yPath = step.Source == "docs" ? base + "\\sub\\y.txt" : "\\docs\\sub\\y.txt";
        const std::string aPath = step.Source == "a.txt" ? base : "\\a.txt";
        EXPECT_EQ(ReadStored(*fs, yPath), kY);
        EXPECT_EQ(ReadStored(*fs, aPath), kA);
      }
    }
  }
}

}  // namespace
}  // namespace pictavo::test
