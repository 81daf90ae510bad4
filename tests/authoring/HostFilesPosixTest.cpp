// Replacement of existing files on POSIX, on real files in a temporary
// folder: the complete file takes the name of an existing one (by exchanging
// names where the system can), the old file leaves no trace, nothing is
// written through, and the temporary files that killed runs left in a folder
// are removed without touching those of runs still going.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "authoring/HostFiles.h"
#include "tests/support/TempDir.h"

using namespace pictavo;
using namespace pictavo::authoring;
using pictavo::test::ReadAll;
using pictavo::test::TempDir;
using pictavo::test::WriteAll;
namespace fs = std::filesystem;

namespace {

const std::vector<uint8_t> kOld{'o', 'l', 'd'};
const std::vector<uint8_t> kNew{'n', 'e', 'w', ' ', 'o', 'n', 'e'};

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

ino_t Inode(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

void Replace(const fs::path& target, const std::vector<uint8_t>& bytes) {
  ReplacementFile out(target);
  out.WriteAt(0, reinterpret_cast<const char*>(bytes.data()), bytes.size());
  out.Commit();
}

// A process number that no process has: a child that has ended and been
// waited for.
pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(ReplacementFilePosixTest, TheNewFileTakesTheNameAndTheOldOneLeavesNoTrace) {
  TempDir dir;
  const fs::path target = dir.Path() / "photo.jpg";
  WriteAll(target.string(), kOld);
  // A second name of the old file: replacing gives the target a file of its
  // own and leaves the other name's bytes alone.
  fs::create_hard_link(target, dir.Path() / "other-name");
  const ino_t before = Inode(target);
  Replace(target, kNew);
  EXPECT_EQ(ReadAll(target.string()), kNew);
  EXPECT_NE(Inode(target), before);
  EXPECT_EQ(ReadAll((dir.Path() / "other-name").string()), kOld);
  EXPECT_EQ(fs::hard_link_count(dir.Path() / "other-name"), 1u);
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"photo.jpg", "other-name"}));
  // A new name and an existing one, one after the other.
  Replace(dir.Path() / "new.txt", kOld);
  Replace(dir.Path() / "new.txt", kNew);
  EXPECT_EQ(ReadAll(dir.File("new.txt")), kNew);
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"photo.jpg", "other-name", "new.txt"}));
}

TEST(ReplacementFilePosixTest, AFolderAtTheTargetIsRefusedAndKept) {
  TempDir dir;
  const fs::path target = dir.Path() / "album";
  fs::create_directory(target);
  WriteAll((target / "inside.jpg").string(), kOld);
  ReplacementFile out(target);
  out.WriteAt(0, reinterpret_cast<const char*>(kNew.data()), kNew.size());
  EXPECT_THROW(out.Commit(), std::exception);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(ReadAll((target / "inside.jpg").string()), kOld);
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"album"});
}

TEST(ReplacementFilePosixTest, LeftoversOfEndedRunsAreRemovedOthersKept) {
  TempDir dir;
  const std::string ended = std::to_string(EndedProcess());
  const std::string running = std::to_string(::getppid());
  const std::string self = std::to_string(::getpid());
  WriteAll(dir.File("elsewhere"), kOld);
  struct Case {
    std::string Name;
    enum { File, Link, Folder } Kind;
    bool Removed;
  } cases[] = {
      {".pictavo\\" + ended + "-1", Case::File, true},      // a new file a killed run left
      {".pictavo\\" + ended + "-27", Case::Link, true},     // an old link left after an exchange
      {".pictavo\\" + ended + "-3", Case::Folder, false},   // never one of ours
      {".pictavo\\" + running + "-1", Case::File, false},   // a run still going
      {".pictavo\\" + self + "-900001", Case::File, false},  // this process's own
      {".pictavo\\" + ended + "-", Case::File, false},
      {".pictavo\\" + ended + "-4x", Case::File, false},
      {".pictavo\\x" + ended + "-4", Case::File, false},
      {".pictavo-" + ended + "-4", Case::File, false},
  };
  for (const Case& c : cases) {
    const fs::path path = dir.Path() / c.Name;
    if (c.Kind == Case::File) WriteAll(path.string(), kOld);
    if (c.Kind == Case::Link) fs::create_symlink("elsewhere", path);
    if (c.Kind == Case::Folder) fs::create_directory(path);
  }
  Replace(dir.Path() / "extracted.txt", kNew);
  for (const Case& c : cases) EXPECT_EQ(fs::symlink_status(dir.Path() / c.Name).type() == fs::file_type::not_found, c.Removed) << c.Name;
  EXPECT_EQ(ReadAll(dir.File("elsewhere")), kOld);
  EXPECT_EQ(ReadAll(dir.File("extracted.txt")), kNew);
}

// Helper threads are sized by the processors the process may run on, not by
// the machine's: under `taskset -c 0` two threads would only take turns.
TEST(UsableProcessors, FollowsTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int restricted = UsableProcessors();
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(restricted, 1);
  EXPECT_EQ(UsableProcessors(), CPU_COUNT(&saved));
}

}  // namespace
