// The writing commands under a fault at every write they make: add (a new
// name, and a replacement whose two entries share a directory page or lie
// on two), rm, mkdir and the repair of check --repair. Each runs on a copy
// of its starting storage once per write, in two ways:
// - a failed write: that write fails and the command goes on as it does,
//   its own clean-up included (the add deletes its temporary entry);
// - a kill: that write and every call after it fail, so that nothing the
//   command would still do reaches the disk. A SIGKILL stops a process
//   between two of its system calls and the kernel keeps every write made
//   before; failing every call from the K-th on leaves the file in exactly
//   that state, without a child process per point.
// After each: the storage opens, every file the command did not touch reads
// back byte for byte, the touched name holds its old or its new version
// (a replacement never loses the name; one that reported success holds the
// new one, one that reported keeping the old one holds the old one), the
// check finds only what check --repair mends, the repair leaves a storage
// the check finds sound, and the root lists its entries in the order it did
// before the command.
//
// The add is the tool's: the new version under a temporary name in the
// target's folder, written through a stream, then ReplaceFile, the
// temporary entry deleted when anything failed, and the host file's time set.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Error.h"
#include "storage/check/Leftovers.h"
#include "storage/check/StorageCheck.h"
#include "storage/check/StorageRepair.h"
#include "storage/filesystem/FileSystemInternals.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "tests/support/FaultEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestData.h"
#include "tests/support/TestEnv.h"
#include "tests/support/StoredFiles.h"

namespace pictavo::test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint16_t kCreate = 0xFFFF;
constexpr uint16_t kReadOnly = 0;
constexpr uint16_t kReadWrite = 2;
const std::string kPassword = "command-pw";
const std::string kTemporary = "\\~pictavo-new-1.tmp";
constexpr uint64_t kHostTime = 132000000000000000ULL;

enum class Outcome { Completed, KeptOld, Failed };

// The tool's add of one file.
void AddAsTheToolDoes(TSingleFileSystem& fs, const std::string& target, const Bytes& bytes) {
  try {
    WriteStored(fs, kTemporary, bytes, 1);
    if (!fs.ReplaceFile(kTemporary, target)) throw Exception("TTest.Add - refused");
  } catch (...) {
    try {
      fs.DeleteFile(kTemporary);
    } catch (const std::exception&) {
    }
    throw;
  }
  fs.FileSetWriteTime(target, kHostTime);
}

std::vector<std::string> RootNames(TSingleFileSystem& fs) {
  std::vector<std::string> names;
  for (const EntryDetails& e : fs.FolderEntries("\\")) names.push_back(e.Name);
  return names;
}

std::vector<CheckFinding> Findings(const std::string& storage) {
  StorageCheck check(storage, kReadOnly, kPassword, Env::Default());
  CheckSummary summary;
  check.Run(summary);
  return summary.Findings;
}

std::string Texts(const std::vector<CheckFinding>& findings) {
  std::string out;
  for (const CheckFinding& f : findings) out += f.Text + "; ";
  return out;
}

struct Command {
  const char* name;
  std::function<void(TSingleFileSystem&)> setup;  // the starting storage's files
  std::function<void(TSingleFileSystem&)> run;
  std::string touched;                  // the name it changes
  std::optional<Bytes> after;           // what the name holds after it; none: absent (or a folder)
  bool folder = false;                  // the name is a folder once made
  // The root's order stays as it was. Not after an rm: a folder's order is
  // rebuilt at every opening by inserting its live entries in entry order,
  // each at the middle of those before it, so one entry fewer reorders the rest.
  bool keepsOrder = true;
};

class CommandFaults : public ::testing::Test {
protected:
  CommandFaults() {
    env.Now = [] { return kFixedNow; };
    env.Random = TestEnv::Pattern([](size_t i) { return static_cast<uint8_t>(i * 31 + 5); });
    env.Parts = FaultyParts(plan);
  }

  // The files of the starting storage as they read.
  std::map<std::string, Bytes> Contents(const std::string& storage) {
    TSingleFileSystem fs(storage, kReadOnly, kPassword, "", "", 0, env);
    std::map<std::string, Bytes> out;
    for (const EntryDetails& e : fs.FolderEntries("\\"))
      if (!e.IsFolder()) out["\\" + e.Name] = ReadStored(fs, "\\" + e.Name);
    return out;
  }

  Outcome RunOnce(const std::string& storage, const Command& c) {
    try {
      TSingleFileSystem fs(storage, kReadWrite, kPassword, "", "", 0, env);
      c.run(fs);
    } catch (const TReplaceFailure&) {
      return Outcome::KeptOld;
    } catch (const Exception&) {
      return Outcome::Failed;
    }
    return Outcome::Completed;
  }

  // What must hold after the command was cut off; returns the problems.
  std::string Verify(const std::string& storage, const Command& c, Outcome outcome,
                     const std::map<std::string, Bytes>& before, const std::vector<std::string>& order) {
    std::string problems;
    {
      TSingleFileSystem fs(storage, kReadOnly, kPassword, "", "", 0, env);
      for (const auto& [path, bytes] : before) {
        if (path == c.touched) continue;
        if (ReadStored(fs, path) != bytes) problems += path + " differs; ";
      }
      const auto old = before.find(c.touched);
      EntryDetails info;
      const bool present = fs.FileInfo(c.touched, info);
      if (c.folder) {
        if (present && !info.IsFolder()) problems += c.touched + " is no folder; ";
        if (outcome == Outcome::Completed && !present) problems += c.touched + " was made but is missing; ";
      } else if (present) {
        const Bytes now = ReadStored(fs, c.touched);
        const bool asBefore = old != before.end() && now == old->second;
        const bool asAfter = c.after && now == *c.after;
        if (!asBefore && !asAfter) problems += c.touched + " is neither its old nor its new version; ";
        if (outcome == Outcome::Completed && !asAfter && c.after) problems += c.touched + " reported added, reads old; ";
        if (outcome == Outcome::KeptOld && !asBefore) problems += c.touched + " reported kept, reads new; ";
      } else {
        if (old != before.end() && c.after) problems += c.touched + " lost its name; ";
        if (outcome == Outcome::Completed && c.after) problems += c.touched + " reported added, is missing; ";
      }
      if (outcome == Outcome::Completed && !c.after && !c.folder && present) problems += c.touched + " is back; ";
    }
    const std::vector<CheckFinding> found = Findings(storage);
    CheckSummary summary;
    summary.Findings = found;
    const RepairPlan plan = PlanRepair(summary);
    if (!plan.Repairable()) return problems + "the check finds damage: " + Texts(found);
    if (!found.empty()) {
      ++repaired;
      TSingleFileSystem fs(storage, kReadWrite, kPassword, "", "", 0, env);
      RepairStorage(fs, plan);
    }
    const std::vector<CheckFinding> left = Findings(storage);
    if (!left.empty()) problems += "after the repair: " + Texts(left);
    TSingleFileSystem fs(storage, kReadOnly, kPassword, "", "", 0, env);
    std::vector<std::string> names = RootNames(fs);
    if (c.keepsOrder) {
      // The others in their order; the touched name, when it was there
      // before and still is, in its own place among them.
      const std::string name = c.touched.substr(1);
      const bool wasThere = std::find(order.begin(), order.end(), name) != order.end();
      std::vector<std::string> expected = order;
      if (!wasThere || !fs.FileExists(c.touched)) {
        expected.erase(std::remove(expected.begin(), expected.end(), name), expected.end());
        names.erase(std::remove(names.begin(), names.end(), name), names.end());
      }
      if (names != expected) {
        problems += "the root lists";
        for (const std::string& n : names) problems += " " + n;
        problems += "; ";
      }
    }
    return problems;
  }

  FaultPlan plan;
  TestEnv env;
  int64_t repaired = 0;
};

// The old version takes more than an extent: freeing it writes the extent
// bitmaps, then the page bitmap.
const Bytes kOld = NoiseBytes(40000, 41), kNew = TextBytes(26000, 42), kOther = NoiseBytes(9000, 43);

void ThreeFiles(TSingleFileSystem& fs) {
  WriteStored(fs, "\\a.jpg", kOld, 1);
  WriteStored(fs, "\\b.jpg", kOther, 1);
  WriteStored(fs, "\\c.jpg", TextBytes(5000, 44), 1);
}

// Eight files: the eighth begins the second directory page, so that the
// temporary entry of a replacement of the second lies on another page.
void EightFiles(TSingleFileSystem& fs) {
  for (int i = 0; i < 8; ++i) WriteStored(fs, "\\f" + std::to_string(i) + ".png", i == 1 ? kOld : NoiseBytes(3000, 50 + i), 1);
}

// What interrupted commands leave, for the repair to finish: a temporary
// entry with its pages, and a deleted file's pages marked used again, as a
// delete stopped after its extent bitmaps leaves them.
void Leftovers(TSingleFileSystem& fs) {
  ThreeFiles(fs);
  WriteStored(fs, "\\gone.bin", NoiseBytes(70000, 45), 1);
  WriteStored(fs, kTemporary, kNew, 1);
  TDIRManager& dir = FileSystemInternals::Directory(fs);
  const TDIRItem gone = dir.ReadItem(dir.FindPath("\\gone.bin"));
  TUserFilePageMapManager::TPageList* maps = nullptr;
  TUserFilePageMapManager::TPageList* pages = nullptr;
  FileSystemInternals::PageMaps(fs).GetMaps({gone.FirstMapPageNo, gone.Size}, maps, pages);
  std::vector<int32_t> owned(maps->begin(), maps->end());
  owned.insert(owned.end(), pages->begin(), pages->end());
  ASSERT_TRUE(fs.DeleteFile("\\gone.bin"));
  TFreeSpaceManager& space = FileSystemInternals::FreeSpace(fs);
  const int64_t first = FileSystemInternals::PageFile(fs).Header.FirstManagedPageNo();
  for (int32_t page : owned) {
    const int64_t rel = page - first;
    space.PFSBits[static_cast<size_t>(rel / 8)] &= static_cast<uint8_t>(~(1u << (rel % 8)));
  }
  space.SavePFS(std::vector<int32_t>(space.PFSPageMap.size(), 1));
}

TEST_F(CommandFaults, EveryWriteOfEveryCommandLosesNothing) {
  TempDir dir;
  const std::string storage = dir.File("commands.sfs");
  const std::vector<Command> commands = {
      {"add a new file", ThreeFiles, [](TSingleFileSystem& fs) { AddAsTheToolDoes(fs, "\\d.jpg", kNew); }, "\\d.jpg",
       kNew},
      {"add over a file, one directory page", ThreeFiles,
       [](TSingleFileSystem& fs) { AddAsTheToolDoes(fs, "\\a.jpg", kNew); }, "\\a.jpg", kNew},
      {"add over a file, two directory pages", EightFiles,
       [](TSingleFileSystem& fs) { AddAsTheToolDoes(fs, "\\f1.png", kNew); }, "\\f1.png", kNew},
      {"rm", ThreeFiles,
       [](TSingleFileSystem& fs) {
         if (!fs.DeleteFile("\\a.jpg")) throw Exception("TTest.Rm - refused");
       },
       "\\a.jpg", std::nullopt, false, false},
      {"mkdir", ThreeFiles,
       [](TSingleFileSystem& fs) {
         if (fs.CreateFolder("\\album") < 0) throw Exception("TTest.Mkdir - refused");
       },
       "\\album", std::nullopt, true},
      {"check --repair", Leftovers,
       [](TSingleFileSystem& fs) {
         const std::vector<CheckFinding> found = Findings(fs.FileName);
         CheckSummary summary;
         summary.Findings = found;
         RepairStorage(fs, PlanRepair(summary));
       },
       kTemporary, std::nullopt},
  };
  int64_t killPoints = 0, failPoints = 0, lost = 0;
  for (const Command& c : commands) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(storage);
    plan = FaultPlan{};
    {
      TSingleFileSystem fs(storage, kCreate, kPassword, "", "", 0, env);
      c.setup(fs);
    }
    const Bytes image = ReadAll(storage);
    const std::map<std::string, Bytes> before = Contents(storage);
    std::vector<std::string> order;
    {
      WriteAll(storage, image);
      TSingleFileSystem fs(storage, kReadOnly, kPassword, "", "", 0, env);
      for (const std::string& n : RootNames(fs))
        if (!IsTemporaryEntryName(n)) order.push_back(n);
    }
    // The clean run counts the writes and proves the command.
    plan = FaultPlan{};
    plan.failAt = 0;
    plan.writesOnly = true;
    ASSERT_EQ(RunOnce(storage, c), Outcome::Completed);
    const int64_t writes = plan.calls;
    plan = FaultPlan{};
    EXPECT_EQ(Verify(storage, c, Outcome::Completed, before, order), "");
    for (const bool crash : {false, true}) {
      for (int64_t k = 1; k <= writes; ++k) {
        WriteAll(storage, image);
        plan = FaultPlan{};
        plan.failAt = k;
        plan.writesOnly = true;
        plan.crash = crash;
        const Outcome outcome = RunOnce(storage, c);
        EXPECT_TRUE(plan.fired);
        plan = FaultPlan{};
        const std::string problems = Verify(storage, c, outcome, before, order);
        EXPECT_EQ(problems, "") << (crash ? "kill" : "failed write") << " at write " << k << " of " << writes;
        if (!problems.empty()) ++lost;
        ++(crash ? killPoints : failPoints);
      }
    }
    std::cout << c.name << ": " << writes << " writes\n";
  }
  std::cout << "kill points: " << killPoints << ", failed-write points: " << failPoints
            << ", repaired afterwards: " << repaired << ", runs that lost anything: " << lost << "\n";
  EXPECT_EQ(lost, 0);
}

// A replacement keeps the target's entry: the root lists the same order
// before and after, once the storage is opened again (within one file
// system, rewriting an entry may move it within the run of its folder in
// the in-memory index, as any change of an entry does), and
// the new version reads under the name, and the check finds nothing left
// over (the old version's pages are given back).
TEST_F(CommandFaults, ReplacementKeepsTheListingOrder) {
  TempDir dir;
  for (const auto& setup : {ThreeFiles, EightFiles}) {
    const std::string storage = dir.File("order.sfs");
    std::filesystem::remove(storage);
    const std::string target = setup == ThreeFiles ? "\\a.jpg" : "\\f1.png";
    std::vector<std::string> order;
    {
      TSingleFileSystem fs(storage, kCreate, kPassword, "", "", 0, env);
      setup(fs);
      order = RootNames(fs);
      AddAsTheToolDoes(fs, target, kNew);
      EXPECT_EQ(ReadStored(fs, target), kNew);
      EXPECT_FALSE(fs.FileExists(kTemporary));
      EXPECT_EQ(fs.EntryInfo(fs.FindEntry(target)).LastWriteTime, kHostTime);
    }
    TSingleFileSystem fs(storage, kReadOnly, kPassword, "", "", 0, env);
    EXPECT_EQ(RootNames(fs), order);
    EXPECT_EQ(Findings(storage).size(), 0u) << Texts(Findings(storage));
  }
}

}  // namespace
}  // namespace pictavo::test
