// Fault injection through the part-file seam. Every part file of the storage
// is a disk file wrapped so that its n-th read, write, seek or size change
// fails without moving a byte. A scripted workload (create a storage with a
// password, add three files of different types, delete one, grow and shrink
// another, add a fourth) runs once to count the calls, then once for every
// n. After each fault the storage is opened afresh without faults: every file
// whose operation completed must read back byte for byte, a completed delete
// must stay done, and every failure must have surfaced as the common error
// or a result code, never as anything else and never as success.
//
// With PICTAVO_FAULT_KEEP set to a folder, every distinct storage a fault
// left behind is kept there with a manifest line, for the checker run that
// the CTest script FaultCheck.cmake does on top.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/Error.h"
#include "storage/engine/dirmanager/DIRManager.h"
#include "storage/engine/pagemaps/UserFilePageMapManager.h"
#include "storage/engine/crypto/PasswordRecord.h"
#include "storage/engine/platform/EnginePlatform.h"
#include "storage/files/SFSFileCtrl.h"
#include "storage/files/SFSHugeFile.h"
#include "storage/check/UnownedPages.h"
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
const std::string kPassword = "fault-pw";

// The files the workload leaves, as far as its completed steps go.
struct Expected {
  std::map<std::string, Bytes> files;
  std::set<std::string> absent;
};

struct Step {
  const char* name;
  std::function<void(const std::string& storage)> run;  // raises or fails an expectation on failure
  std::function<void(Expected&)> apply;                 // what the step leaves when it completed
  const char* touches;                                  // the stored file it changes, if any
};

// A step's failure as the engine reported it.
struct StepFailure : Exception {
  using Exception::Exception;
};

void AddFile(Env& env, const std::string& storage, const std::string& path, const Bytes& bytes, uint8_t type) {
  TSingleFileSystem fs(storage, kReadWrite, kPassword, "", "", 0, env);
  TSFSFileStream s(&fs, path, kCreate, "", "", "", type);
  s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

const Bytes kA = TextBytes(9000, 1);                      // plain: three pages
const Bytes kB = [] {                                // zlib
  Bytes b = TextBytes(12000, 2);
  Bytes n = NoiseBytes(6000, 3);
  b.insert(b.end(), n.begin(), n.end());
  return b;
}();
const Bytes kC = TextBytes(7000, 4);                      // PPMd order 3
const Bytes kGrow = NoiseBytes(9000, 5);
const Bytes kD = TextBytes(5000, 6);                      // bzip2
constexpr int64_t kShrunk = 4000;

std::vector<Step> Workload(Env& env) {
  return {
      {"create", [&env](const std::string& s) { TSingleFileSystem fs(s, kCreate, kPassword, "", "", 0, env); },
       [](Expected&) {}, ""},
      {"add a (plain)", [&env](const std::string& s) { AddFile(env, s, "\\a.txt", kA, 0); },
       [](Expected& e) { e.files["\\a.txt"] = kA; }, "\\a.txt"},
      {"add b (zlib)", [&env](const std::string& s) { AddFile(env, s, "\\b.jpg", kB, 1); },
       [](Expected& e) { e.files["\\b.jpg"] = kB; }, "\\b.jpg"},
      {"add c (PPMd)", [&env](const std::string& s) { AddFile(env, s, "\\c.png", kC, 6); },
       [](Expected& e) { e.files["\\c.png"] = kC; }, "\\c.png"},
      {"delete a",
       [&env](const std::string& s) {
         TSingleFileSystem fs(s, kReadWrite, kPassword, "", "", 0, env);
         if (!fs.DeleteFile("\\a.txt")) throw StepFailure("DeleteFile returned false");
       },
       [](Expected& e) {
         e.files.erase("\\a.txt");
         e.absent.insert("\\a.txt");
       },
       "\\a.txt"},
      {"grow b",
       [&env](const std::string& s) {
         TSingleFileSystem fs(s, kReadWrite, kPassword, "", "", 0, env);
         TSFSFileStream b(&fs, "\\b.jpg", kReadWrite);
         b.Seek(0, 2);
         b.WriteBuffer(kGrow.data(), static_cast<int32_t>(kGrow.size()));
       },
       [](Expected& e) {
         Bytes& b = e.files["\\b.jpg"];
         b.insert(b.end(), kGrow.begin(), kGrow.end());
       },
       "\\b.jpg"},
      {"shrink b",
       [&env](const std::string& s) {
         TSingleFileSystem fs(s, kReadWrite, kPassword, "", "", 0, env);
         TSFSFileStream b(&fs, "\\b.jpg", kReadWrite);
         fs.LastError = 0;
         b.SetSize(kShrunk);
         if (fs.LastError != 0) throw StepFailure("SetSize left code " + std::to_string(fs.LastError));
         if (b.GetSize() != kShrunk) throw StepFailure("SetSize left size " + std::to_string(b.GetSize()));
       },
       [](Expected& e) { e.files["\\b.jpg"].resize(kShrunk); }, "\\b.jpg"},
      {"add d (bzip2)", [&env](const std::string& s) { AddFile(env, s, "\\d.gif", kD, 7); },
       [](Expected& e) { e.files["\\d.gif"] = kD; }, "\\d.gif"},
  };
}

// How one run of the workload went.
struct RunResult {
  size_t completed = 0;  // steps that completed
  std::string failure;   // how the interrupted step failed ("" when none was)
};

RunResult RunWorkload(const std::string& storage, const std::vector<Step>& steps) {
  RunResult r;
  for (const Step& step : steps) {
    try {
      step.run(storage);
    } catch (const Exception& e) {
      r.failure = e.Message();
      if (r.failure.empty()) r.failure = "(empty message)";
      return r;
    }
    ++r.completed;
  }
  return r;
}


// Opens the storage without faults; an empty text when every expected file
// reads back, else what did not. `touched` is read too, for the sake of the
// sanitizers and the manifest, but may hold anything.
std::string Verify(Env& env, const std::string& storage, const Expected& expected, const std::string& touched,
                   bool& touchedReadable) {
  touchedReadable = true;
  std::unique_ptr<TSingleFileSystem> fs;
  try {
    fs = std::make_unique<TSingleFileSystem>(storage, kReadOnly, kPassword, "", "", 0, env);
  } catch (const Exception& e) {
    touchedReadable = false;
    return "the storage does not open: " + e.Message();
  }
  std::string problems;
  for (const auto& [path, bytes] : expected.files) {
    if (path == touched) continue;  // the interrupted step may have left anything there
    try {
      if (ReadStored(*fs, path) != bytes) problems += path + " differs; ";
    } catch (const Exception& e) {
      problems += path + ": " + e.Message() + "; ";
    }
  }
  for (const std::string& path : expected.absent)
    if (path != touched && fs->FileExists(path)) problems += path + " is back; ";
  if (!touched.empty() && fs->FileExists(touched)) {
    try {
      ReadStored(*fs, touched);
    } catch (const Exception&) {
      touchedReadable = false;
    }
  }
  return problems;
}

// Stored files written and read through the file system itself, without the
// streams: a plain file's bytes lie in its pages as given.
void Put(TSingleFileSystem& fs, const char* name, const Bytes& bytes) {
  const int32_t h = fs.FileOpen(name, kCreate);
  ASSERT_GE(h, 0);
  ASSERT_EQ(fs.FileWrite(h, bytes.data(), static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
  fs.FileClose(h);
}

Bytes Get(TSingleFileSystem& fs, const char* name) {
  Bytes out;
  const int32_t h = fs.FileOpen(name, kReadOnly);
  if (h < 0) return out;
  out.resize(static_cast<size_t>(fs.FileSeek(h, 2, 0)));
  fs.FileSeek(h, 0, 0);
  out.resize(static_cast<size_t>(std::max(0, fs.FileRead(h, out.data(), static_cast<int32_t>(out.size())))));
  fs.FileClose(h);
  return out;
}

class FaultInjection : public ::testing::Test {
protected:
  // Every part file is a faulty one; clock and page keys are fixed, so that
  // the storages a fault leaves are the same from run to run.
  FaultInjection() {
    env.Now = [] { return kFixedNow; };
    env.Random = TestEnv::Pattern([](size_t i) { return static_cast<uint8_t>(i * 29 + 3); });
    env.Parts = FaultyParts(plan);
  }

  FaultPlan plan;
  TestEnv env;
};

TEST_F(FaultInjection, EveryFaultPointKeepsTheCompletedFiles) {
  TempDir dir;
  const std::string storage = dir.File("faults.sfs");
  const std::vector<Step> steps = Workload(env);

  // The clean run counts the fault points and proves the workload itself.
  plan.failAt = 0;  // counting, never failing
  RunResult clean = RunWorkload(storage, steps);
  ASSERT_EQ(clean.completed, steps.size()) << clean.failure;
  const int64_t faultPoints = plan.calls;
  Expected all;
  for (const Step& s : steps) s.apply(all);
  bool readable = true;
  plan.failAt = -1;
  ASSERT_EQ(Verify(env, storage, all, "", readable), "");

  const char* keepDir = std::getenv("PICTAVO_FAULT_KEEP");
  std::ofstream manifest;
  std::set<Bytes> kept;
  if (keepDir) {
    std::filesystem::remove_all(keepDir);
    std::filesystem::create_directories(keepDir);
    manifest.open(std::filesystem::path(keepDir) / "manifest.txt");
    std::ofstream(std::filesystem::path(keepDir) / "password.txt") << kPassword << "\n";
  }

  std::map<std::string, int> failures;  // message -> count
  int absorbed = 0;
  // PICTAVO_FAULT_ONLY=n runs that one fault point, for a debugger.
  const char* only = std::getenv("PICTAVO_FAULT_ONLY");
  for (int64_t n = only ? std::atoll(only) : 1; n <= (only ? std::atoll(only) : faultPoints); ++n) {
    std::filesystem::remove_all(dir.Path());
    std::filesystem::create_directories(dir.Path());
    plan = FaultPlan{};
    plan.failAt = n;
    const auto started = std::chrono::steady_clock::now();
    RunResult r;
    try {
      r = RunWorkload(storage, steps);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "fault " << n << " (" << plan.kind << "): not the common error: " << e.what();
      continue;
    }
    plan.failAt = -1;
    EXPECT_TRUE(plan.fired) << "fault " << n << " never fired";
    if (r.failure.empty())
      ++absorbed;
    else
      ++failures[r.failure];

    Expected expected;
    for (size_t i = 0; i < r.completed; ++i) steps[i].apply(expected);
    const std::string touched = r.completed < steps.size() ? steps[r.completed].touches : "";
    std::string problems;
    if (r.completed == 0) {
      // Creation itself was interrupted: the storage need not open, but trying must be safe.
      try {
        TSingleFileSystem probe(storage, kReadOnly, kPassword, "", "", 0, env);
      } catch (const Exception&) {
      }
    } else {
      problems = Verify(env, storage, expected, touched, readable);
    }
    EXPECT_EQ(problems, "") << "fault " << n << " (" << plan.kind << ") in step "
                            << (r.completed < steps.size() ? steps[r.completed].name : "none") << ", which failed with "
                            << r.failure;
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 20.0) << "fault " << n << " took " << seconds << " s";

    if (keepDir && r.completed > 0 && std::filesystem::exists(storage)) {
      const Bytes image = ReadAll(storage);
      if (kept.insert(image).second) {
        const std::string name = "fault" + std::to_string(n) + ".sfs";
        WriteAll((std::filesystem::path(keepDir) / name).string(), image);
        manifest << name << ' ' << (readable ? "readable" : "unreadable") << '\n';
      }
    }
  }

  // Engine messages name class and operation; the one other form is the page
  // file's for a container it cannot open.
  const std::regex engineMessage(R"(T\w+\.\w+ - .+|File .+ has corrupted header\.)");
  for (const auto& [message, count] : failures)
    EXPECT_TRUE(std::regex_match(message, engineMessage)) << count << " x " << message;
  std::cout << "fault points: " << faultPoints << ", absorbed without a failure: " << absorbed << "\n";
  for (const auto& [message, count] : failures) std::cout << "  " << count << " x " << message << "\n";
}

// A delete or a shrink gives pages back. Interrupted anywhere, it must not
// leave pages free that its file still maps: the storage is used on (a new
// file takes every free page), and the file must read as it was before the
// operation or as after it.
TEST_F(FaultInjection, InterruptedDeleteOrShrinkGivesNoMappedPageAway) {
  TempDir dir;
  const std::string storage = dir.File("giveback.sfs");
  const Bytes kept = NoiseBytes(30000, 11), taker = NoiseBytes(60000, 12);
  constexpr int64_t kCut = 5000;
  const Bytes cut(kept.begin(), kept.begin() + kCut);
  struct Operation {
    const char* name;
    const char* file;
    const char* other;
    std::function<void(TSingleFileSystem&)> run;
  } operations[] = {
      {"delete", "\\q.bin", "\\p.bin", [](TSingleFileSystem& fs) { fs.DeleteFile("\\q.bin"); }},
      {"shrink", "\\p.bin", "\\q.bin",
       [&](TSingleFileSystem& fs) {
         const int32_t h = fs.FileOpen("\\p.bin", kReadWrite);
         fs.FileSetSize(h, kCut);
         fs.FileClose(h);
       }},
  };
  for (const Operation& op : operations) {
    for (int64_t n = 0;; ++n) {  // n = 0 counts the operation's calls
      plan = FaultPlan{};
      std::filesystem::remove(storage);
      {
        TSingleFileSystem fs(storage, kCreate, kPassword, "", "", 0, env);
        Put(fs, "\\p.bin", kept);
        Put(fs, "\\q.bin", kept);
      }
      int64_t points = 0;
      {
        TSingleFileSystem fs(storage, kReadWrite, kPassword, "", "", 0, env);
        plan.failAt = n == 0 ? 0 : plan.calls + n;
        const int64_t start = plan.calls;
        try {
          op.run(fs);
        } catch (const Exception&) {
        }
        points = plan.calls - start;
        plan.failAt = -1;
      }
      if (n == 0) {
        ASSERT_GT(points, 0) << op.name;
        continue;
      }
      if (!plan.fired) break;  // past the operation's last call
      SCOPED_TRACE(std::string(op.name) + ", fault " + std::to_string(n) + " (" + plan.kind + ")");
      TSingleFileSystem fs(storage, kReadWrite, kPassword, "", "", 0, env);
      Put(fs, "\\t.bin", taker);
      EXPECT_EQ(Get(fs, "\\t.bin"), taker);
      const Bytes now = Get(fs, op.file);
      const bool asBefore = fs.FileExists(op.file) && now == kept;
      const bool asAfter = op.name == std::string("delete") ? !fs.FileExists(op.file) : now == cut;
      EXPECT_TRUE(asBefore || asAfter) << op.file << " is neither as before nor as after (" << now.size() << " bytes)";
      EXPECT_EQ(Get(fs, op.other), kept);
    }
  }
}

// Pages that a live entry reaches (its map and data pages as far as its size
// goes, and the directory's pages) but that the PFS bitmap marks free: pages
// the next allocation may hand to another file.
std::vector<int32_t> MappedButFree(TSingleFileSystem& fs) {
  const int64_t first = FileSystemInternals::PageFile(fs).Header.FirstManagedPageNo();
  std::vector<int32_t> reached;
  TDIRManager& dir = FileSystemInternals::Directory(fs);
  for (int32_t i = 0; i < dir.DirPages.ItemCount(); ++i) reached.push_back(dir.DirPages[i]);
  for (int32_t n = 0; n < dir.ItemCount(); ++n) {
    const TDIRItem entry = dir.ReadItem(n);
    if (entry.IsDeleted() || entry.FirstMapPageNo == -1) continue;
    TUserFilePageMapManager::TPageList* maps = nullptr;
    TUserFilePageMapManager::TPageList* pages = nullptr;
    FileSystemInternals::PageMaps(fs).GetMaps({entry.FirstMapPageNo, entry.Size}, maps, pages);
    reached.insert(reached.end(), maps->begin(), maps->end());
    reached.insert(reached.end(), pages->begin(), pages->end());
  }
  std::vector<int32_t> free;
  for (int32_t page : reached)
    if (FileSystemInternals::FreeSpace(fs).PFSBit(page - first)) free.push_back(page);
  return free;
}

// The release of unowned pages (check --repair) interrupted at every fault
// point, once by a call that fails and once by a crash there. The storage it
// works on has the pages that two crashes left: one during the delete of q,
// just after its entry was written (pages in the middle of the file), one
// while s was being written (pages at its end, so that the release also
// shortens the container). After each interruption every file reads back as
// before, no page a file reaches is marked free, and running the release
// again finishes it: a file that then takes every free page and more leaves
// all the others intact.
TEST_F(FaultInjection, InterruptedReleaseOfUnownedPagesKeepsEveryFile) {
  TempDir dir;
  const std::string storage = dir.File("unowned.sfs");
  const Bytes p = NoiseBytes(30000, 21), q = NoiseBytes(20000, 22), r = TextBytes(12000, 23), s = NoiseBytes(200000, 24);
  const Bytes taker = NoiseBytes(400000, 25);

  {
    TSingleFileSystem fs(storage, kCreate, kPassword, "", "", 0, env);
    Put(fs, "\\p.bin", p);
    Put(fs, "\\q.bin", q);
    Put(fs, "\\r.bin", r);
  }
  std::set<int32_t> pagesOfQ;
  {
    TSingleFileSystem fs(storage, kReadOnly, kPassword, "", "", 0, env);
    const TDIRItem entry = FileSystemInternals::Directory(fs).ReadItem(FileSystemInternals::Directory(fs).FindPath("\\q.bin"));
    TUserFilePageMapManager::TPageList* maps = nullptr;
    TUserFilePageMapManager::TPageList* pages = nullptr;
    FileSystemInternals::PageMaps(fs).GetMaps({entry.FirstMapPageNo, entry.Size}, maps, pages);
    pagesOfQ.insert(maps->begin(), maps->end());
    pagesOfQ.insert(pages->begin(), pages->end());
  }
  // Runs an operation on a copy of image with a crash at its n-th call (0:
  // none) and returns how many calls it made.
  const auto crashIn = [&](const Bytes& image, int64_t n, const std::function<void(TSingleFileSystem&)>& op) {
    WriteAll(storage, image);
    plan = FaultPlan{};
    plan.failAt = 0;  // counting
    TSingleFileSystem fs(storage, kReadWrite, kPassword, "", "", 0, env);
    const int64_t start = plan.calls;
    plan.crash = n > 0;
    if (n > 0) plan.failAt = start + n;
    try {
      op(fs);
    } catch (const Exception&) {
    }
    const int64_t calls = plan.calls - start;
    plan.failAt = -1;
    return calls;
  };

  // The first crash in the delete of q that leaves its entry deleted.
  const Bytes three = ReadAll(storage);
  const auto deleteQ = [](TSingleFileSystem& fs) { fs.DeleteFile("\\q.bin"); };
  const int64_t deleteCalls = crashIn(three, 0, deleteQ);
  bool deleted = false;
  for (int64_t n = 1; !deleted && n <= deleteCalls; ++n) {
    crashIn(three, n, deleteQ);
    TSingleFileSystem fs(storage, kReadOnly, kPassword, "", "", 0, env);
    deleted = !fs.FileExists("\\q.bin");
  }
  ASSERT_TRUE(deleted);
  ASSERT_TRUE(plan.fired) << "the delete ran to its end";

  // A crash three quarters into the write of s, while its data pages are
  // written: s has taken its pages and recorded its map, not its size.
  const Bytes withoutQ = ReadAll(storage);
  const auto writeS = [&](TSingleFileSystem& fs) {
    const int32_t h = fs.FileOpen("\\s.bin", kCreate);
    fs.FileWrite(h, s.data(), static_cast<int32_t>(s.size()));
  };
  crashIn(withoutQ, crashIn(withoutQ, 0, writeS) * 3 / 4, writeS);
  ASSERT_TRUE(plan.fired);
  const Bytes fixture = ReadAll(storage);
  size_t unowned = 0;
  {
    TSingleFileSystem fs(storage, kReadOnly, kPassword, "", "", 0, env);
    ASSERT_TRUE(fs.FileExists("\\s.bin"));
    ASSERT_EQ(Get(fs, "\\s.bin"), Bytes{});
    ASSERT_EQ(Get(fs, "\\p.bin"), p);
    ASSERT_EQ(Get(fs, "\\r.bin"), r);
    // Unowned: every page of q and every data page taken for s.
    const std::vector<int32_t> found = FindUnownedPages(fs);
    const int32_t pagesOfS = FileSystemInternals::PageMaps(fs).PagesFor(static_cast<int64_t>(s.size()));
    EXPECT_EQ(found.size(), pagesOfQ.size() + static_cast<size_t>(pagesOfS));
    for (int32_t page : pagesOfQ)
      EXPECT_TRUE(std::binary_search(found.begin(), found.end(), page)) << "page " << page << " of q";
    unowned = found.size();
    ASSERT_LT(unowned * static_cast<size_t>(FileSystemInternals::PageFile(fs).PageDataSize()), taker.size());
  }

  const auto release = [&] {
    TSingleFileSystem fs(storage, kReadWrite, kPassword, "", "", 0, env);
    FreeUnownedPages(fs, FindUnownedPages(fs));
  };
  // What must hold after a release, whole or cut off.
  const auto verify = [&] {
    TSingleFileSystem fs(storage, kReadWrite, kPassword, "", "", 0, env);
    EXPECT_EQ(Get(fs, "\\p.bin"), p);
    EXPECT_EQ(Get(fs, "\\r.bin"), r);
    EXPECT_TRUE(fs.FileExists("\\s.bin"));
    EXPECT_FALSE(fs.FileExists("\\q.bin"));
    EXPECT_EQ(MappedButFree(fs), std::vector<int32_t>{});
    FreeUnownedPages(fs, FindUnownedPages(fs));
    EXPECT_EQ(FindUnownedPages(fs), std::vector<int32_t>{});
    Put(fs, "\\t.bin", taker);
    EXPECT_EQ(Get(fs, "\\t.bin"), taker);
    EXPECT_EQ(Get(fs, "\\p.bin"), p);
    EXPECT_EQ(Get(fs, "\\r.bin"), r);
    EXPECT_EQ(MappedButFree(fs), std::vector<int32_t>{});
  };

  // The whole release, counting its fault points; it shortens the file.
  WriteAll(storage, fixture);
  plan = FaultPlan{};
  plan.failAt = 0;
  release();
  const int64_t faultPoints = plan.calls;
  plan.failAt = -1;
  EXPECT_LT(ReadAll(storage).size(), fixture.size());
  {
    SCOPED_TRACE("no fault");
    verify();
  }

  for (const bool crash : {false, true}) {
    for (int64_t n = 1; n <= faultPoints; ++n) {
      WriteAll(storage, fixture);
      plan = FaultPlan{};
      plan.failAt = n;
      plan.crash = crash;
      try {
        release();
      } catch (const Exception&) {
      } catch (const std::exception& e) {
        ADD_FAILURE() << "fault " << n << " (" << plan.kind << "): not the common error: " << e.what();
      }
      plan.failAt = -1;
      EXPECT_TRUE(plan.fired) << "fault " << n << " never fired";
      SCOPED_TRACE(std::string(crash ? "crash" : "fault") + " at " + std::to_string(n) + " (" + plan.kind + ")");
      verify();
    }
  }
  std::cout << "release of " << unowned << " unowned pages: " << faultPoints << " fault points\n";
}

// A transfer that runs into the next part positions that part itself; when
// that seek fails, the part file is still wherever its last transfer ended,
// so writing on would put the bytes behind its end. The write must end short.
TEST_F(FaultInjection, FailedSeekIntoTheNextPartEndsTheWriteShort) {
  TempDir dir;
  TSFSHugeFile file(dir.File("parts.sfs"), false, false, false, kMinPartSize, env);  // 100 data bytes a part
  plan.failAt = 0;  // counting only
  ASSERT_TRUE(file.Open(true, false));
  const Bytes first(250, 'a');
  file.WriteBuffer(first.data(), 250);  // parts 0, 1 and 2; part 1 is left at its end
  ASSERT_EQ(file.PartCount(), 3u);
  const int64_t partSize = file.Part(1).GetSize();

  file.SetPosition(50);
  plan.failAt = plan.calls + 3;  // seek and write in part 0, then the seek into part 1
  const Bytes second(100, 'b');
  EXPECT_EQ(file.Write(second.data(), 100), 50);
  EXPECT_TRUE(plan.fired);
  plan.failAt = -1;
  EXPECT_EQ(file.Part(1).GetSize(), partSize);
  Bytes back(250);
  file.SetPosition(0);
  file.ReadBuffer(back.data(), 250);
  Bytes want(first);
  std::fill(want.begin() + 50, want.begin() + 100, 'b');
  EXPECT_EQ(back, want);
}

}  // namespace
}  // namespace pictavo::test
