// What decides an extraction target before anything is written, and the
// stored base name of a host file: on real files in a temporary folder.
#include <gtest/gtest.h>

#include <fstream>

#include "authoring/Extraction.h"
#include "authoring/Failure.h"
#include "authoring/StoredPaths.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "tests/support/TempDir.h"

using namespace pictavo;
using namespace pictavo::authoring;

namespace {

// Table-driven: each row gives a host path, the expected verdict and the base name. A trailing
// slash still yields the folder's own name, while "." and "a/.." name nothing that could be
// stored. The backslash row is left out on Windows, where that character separates path
// components.
TEST(HostBaseNameTest, TakesTheLastComponentAndRefusesWhatNoStoredNameCanBe) {
  struct Case {
    const char* File;
    BaseNameProblem Problem;
    const char* Base;
  } cases[] = {
      {"photos/cover.jpg", BaseNameProblem::None, "cover.jpg"},
      {"photos/", BaseNameProblem::None, "photos"},
      {".", BaseNameProblem::NoName, ""},
      {"a/..", BaseNameProblem::NoName, ""},
#ifndef _WIN32
      {"dir/back\\slash", BaseNameProblem::Backslash, ""},
#endif
  };
  for (const Case& c : cases) {
    std::string base;
    EXPECT_EQ(HostBaseName(c.File, base), c.Problem) << c.File;
    // Base counts only for accepted names; the empty strings in the refused rows are never
    // compared.
    if (c.Problem == BaseNameProblem::None) {
      EXPECT_EQ(base, c.Base) << c.File;
    }
  }
}

TEST(ReplacesTest, PolicyAndAnswersDecideOnlyForAFileThatExists) {
  test::TempDir dir;
  const std::filesystem::path existing = dir.File("there");
  std::ofstream(existing) << "x";
  const std::filesystem::path missing = dir.File("missing");
  int asked = 0;
  // Builds a callback that gives one fixed answer and counts its calls in the shared counter, so
  // the test can tell a decision made by policy from one made by asking.
  const auto answer = [&](ReplaceAnswer a) {
    return [&asked, a](const std::filesystem::path&) {
      ++asked;
      return a;
    };
  };
  bool quit = false;
  Existing keep = Existing::Keep;
  // Under Keep, both callbacks would give the opposite of the expected result, so a needless
  // question would show in the return value as well as in the count.
  EXPECT_TRUE(Replaces(missing, keep, answer(ReplaceAnswer::Keep), quit));
  EXPECT_FALSE(Replaces(existing, keep, answer(ReplaceAnswer::Replace), quit));
  EXPECT_TRUE(Replaces(dir.File(""), keep, {}, quit));  // a folder stands in no file's way here
  EXPECT_EQ(asked, 0);

  // The policy is passed as a variable because an "all" answer rewrites it for later files. Keep,
  // Replace, Quit and ReplaceAll each ask once, which makes 4; the call after ReplaceAll asks
  // nothing.
  Existing ask = Existing::Ask;
  EXPECT_FALSE(Replaces(existing, ask, answer(ReplaceAnswer::Keep), quit));
  EXPECT_TRUE(Replaces(existing, ask, answer(ReplaceAnswer::Replace), quit));
  EXPECT_EQ(ask, Existing::Ask);
  EXPECT_FALSE(Replaces(existing, ask, answer(ReplaceAnswer::Quit), quit));
  EXPECT_TRUE(quit);
  // quit is still true from the call before, so this also shows that a later answer clears it.
  EXPECT_TRUE(Replaces(existing, ask, answer(ReplaceAnswer::ReplaceAll), quit));
  EXPECT_FALSE(quit);
  EXPECT_EQ(ask, Existing::Replace);
  EXPECT_TRUE(Replaces(existing, ask, answer(ReplaceAnswer::Keep), quit));  // no more questions
  EXPECT_EQ(asked, 4);
  Existing skip = Existing::Ask;
  EXPECT_FALSE(Replaces(existing, skip, answer(ReplaceAnswer::KeepAll), quit));
  EXPECT_FALSE(quit);
  EXPECT_EQ(skip, Existing::Keep);
  EXPECT_FALSE(Replaces(existing, skip, answer(ReplaceAnswer::Replace), quit));  // no more questions
  EXPECT_EQ(asked, 5);
}

TEST(ExtractTargetTest, EveryPartOfTheStorageIsRefused) {
  test::TempDir dir;
  const std::string store = dir.File("split.pst");
  TSingleFileSystem::CreateStorage(store, "", "", "", 0, 1024 * 1024, Env::Default());
  TSingleFileSystem fs(store, kReadWriteExclusive, "", "", "", 0, Env::Default());
  const int32_t h = fs.FileOpen("\\big", kModeCreate);
  ASSERT_GE(h, 0);
  // 3 MiB against the 1 MiB given at creation makes the storage spill into further part files.
  std::string data(3 * 1024 * 1024, 'z');
  ASSERT_EQ(fs.FileWrite(h, data.data(), static_cast<int32_t>(data.size())), static_cast<int32_t>(data.size()));
  fs.FileClose(h);
  const StorageLayout layout = fs.Layout();
  ASSERT_GE(layout.PartFiles.size(), 2u);
  const OwnFiles own = StorageFiles(fs, store);
  // Maps the outcome to a number: the problem's value when the target is refused, -1 when it is
  // let through.
  const auto problemOf = [&](const std::string& target) {
    try {
      CheckExtractTarget(own, target);
    } catch (const Failure& f) {
      return static_cast<int>(f.What);
    }
    return -1;
  };
  EXPECT_EQ(problemOf(store), static_cast<int>(Problem::TargetIsStorage));
  EXPECT_EQ(problemOf(layout.PartFiles.back()), static_cast<int>(Problem::TargetIsPart));
  // A free name in the same folder passes: the refusal concerns the storage's own files, not their
  // folder.
  EXPECT_EQ(problemOf(dir.File("other")), -1);
}

}  // namespace
