// Replacement of existing files on Windows, on real files in a temporary
// folder: the temporary files that killed runs left are deleted by the first
// replacement in their folder, while one that a run still holds open stays.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "authoring/HostFiles.h"
#include "tests/support/TempDir.h"

using namespace pictavo::authoring;
using pictavo::test::ReadAll;
using pictavo::test::TempDir;
using pictavo::test::WriteAll;
namespace fs = std::filesystem;

namespace {

const std::vector<uint8_t> kOld{'o', 'l', 'd'};
const std::vector<uint8_t> kNew{'n', 'e', 'w'};

TEST(ReplacementFileWin32Test, LeftoversOfEndedRunsAreDeletedOthersKept) {
  TempDir dir;
  struct Case {
    const char* Name;
    bool Folder;
    bool Removed;
  } cases[] = {
      {".pictavo-4242-1.tmp", false, true},
      {".pictavo-4242-17.tmp", false, true},
      {".pictavo-4242-2.tmp", true, false},  // never one of ours
      {".pictavo-4242-.tmp", false, false},
      {".pictavo-x4242-1.tmp", false, false},
      {".pictavo-compact-00000001", false, false},
  };
  for (const Case& c : cases) {
    if (c.Folder)
      fs::create_directory(dir.Path() / c.Name);
    else
      WriteAll(dir.File(c.Name), kOld);
  }
  // Held open without delete sharing, as a run still going holds its own.
  const std::string held = dir.File(".pictavo-4343-1.tmp");
  const HANDLE h = CreateFileA(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  {
    ReplacementFile out(dir.Path() / "extracted.txt");
    out.WriteAt(0, reinterpret_cast<const char*>(kNew.data()), kNew.size());
    out.Commit();
  }
  CloseHandle(h);
  for (const Case& c : cases) EXPECT_EQ(!fs::exists(dir.Path() / c.Name), c.Removed) << c.Name;
  EXPECT_TRUE(fs::exists(held));
  EXPECT_EQ(ReadAll(dir.File("extracted.txt")), kNew);
}

}  // namespace
