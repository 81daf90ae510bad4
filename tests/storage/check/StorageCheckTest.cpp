// The storage check and its repair on damaged storages: each case makes one
// state, by the managers or by changing bytes on disk, and names the
// findings the check must give (their kinds, and whether they concern a
// leftover temporary entry), whether check --repair may mend them, and, when
// it may, that the repair leaves a storage the check finds sound with every
// file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/Error.h"
#include "storage/check/Leftovers.h"
#include "storage/check/StorageCheck.h"
#include "storage/check/StorageRepair.h"
#include "storage/filesystem/FileSystemInternals.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestData.h"
#include "tests/support/TestEnv.h"
#include "tests/support/StoredFiles.h"

namespace pictavo::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Kind = TFindingKind;
constexpr uint16_t kCreate = 0xFFFF;
constexpr uint16_t kReadOnly = 0;
constexpr uint16_t kReadWrite = 2;
const std::string kPassword = "check-pw";

const Bytes kA = NoiseBytes(40000, 1);  // compressed (zlib), more than one extent
const Bytes kB = TextBytes(9000, 2);    // plain
const Bytes kC = TextBytes(6000, 3);    // compressed, in a folder

void PutPlain(TSingleFileSystem& fs, const std::string& name, const Bytes& bytes) {
  const int32_t h = fs.FileOpen(name, kCreate);
  ASSERT_GE(h, 0);
  ASSERT_EQ(fs.FileWrite(h, bytes.data(), static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
  fs.FileClose(h);
}

TDIRManager& Dir(TSingleFileSystem& fs) { return FileSystemInternals::Directory(fs); }

// Map and data pages of an entry, as far as its size reaches.
std::vector<int32_t> PagesOf(TSingleFileSystem& fs, const std::string& path) {
  const TDIRItem e = Dir(fs).ReadItem(Dir(fs).FindPath(path));
  TUserFilePageMapManager::TPageList* maps = nullptr;
  TUserFilePageMapManager::TPageList* pages = nullptr;
  FileSystemInternals::PageMaps(fs).GetMaps({e.FirstMapPageNo, e.Size}, maps, pages);
  std::vector<int32_t> out(maps->begin(), maps->end());
  out.insert(out.end(), pages->begin(), pages->end());
  return out;
}

std::vector<int32_t> DataPagesOf(TSingleFileSystem& fs, const std::string& path) {
  const TDIRItem e = Dir(fs).ReadItem(Dir(fs).FindPath(path));
  TUserFilePageMapManager::TPageList* maps = nullptr;
  TUserFilePageMapManager::TPageList* pages = nullptr;
  FileSystemInternals::PageMaps(fs).GetMaps({e.FirstMapPageNo, e.Size}, maps, pages);
  return {pages->begin(), pages->end()};
}

// Sets PFS bits as a bitmap page write that never came would leave them,
// and writes the PFS pages.
void MarkInPFS(TSingleFileSystem& fs, const std::vector<int32_t>& pages, bool free) {
  TFreeSpaceManager& space = FileSystemInternals::FreeSpace(fs);
  const int64_t first = FileSystemInternals::PageFile(fs).Header.FirstManagedPageNo();
  for (int32_t page : pages) {
    const int64_t rel = page - first;
    const auto bit = static_cast<uint8_t>(1u << (rel % 8));
    uint8_t& byte = space.PFSBits[static_cast<size_t>(rel / 8)];
    byte = free ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
  }
  space.SavePFS(std::vector<int32_t>(space.PFSPageMap.size(), 1));
}

void FlipByte(const std::string& file, int64_t offset) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(offset);
  char c = 0;
  f.read(&c, 1);
  c = static_cast<char>(c ^ 0x5A);
  f.seekp(offset);
  f.write(&c, 1);
}

// The kinds of the findings, each with whether it concerns a leftover
// temporary entry, sorted.
using KindList = std::vector<std::pair<Kind, bool>>;

KindList KindsOf(const std::vector<CheckFinding>& findings) {
  KindList out;
  for (const CheckFinding& f : findings) out.emplace_back(f.Kind, f.Temporary);
  std::sort(out.begin(), out.end());
  return out;
}

std::string Texts(const std::vector<CheckFinding>& findings) {
  std::string out;
  for (const CheckFinding& f : findings) out += "\n  " + f.Text;
  return out;
}

std::vector<CheckFinding> Check(const std::string& storage, Env& env) {
  StorageCheck check(storage, kReadOnly, kPassword, env);
  CheckSummary summary;
  const std::vector<std::string> lines = check.Run(summary);
  EXPECT_EQ(lines.size(), summary.Findings.size()) << "one record per line";
  return summary.Findings;
}

class StorageCheckTable : public ::testing::Test {
protected:
  StorageCheckTable() {
    env.Now = [] { return kFixedNow; };
    env.Random = TestEnv::Pattern([](size_t i) { return static_cast<uint8_t>(i * 13 + 1); });
  }
  TestEnv env;
};

struct Case {
  const char* name;
  // Changes the storage through the managers; the file name is for changes of bytes on disk.
  std::function<void(TSingleFileSystem&, std::vector<int32_t>& pagesToFlip)> damage;
  KindList expected;
  bool repairable;
};

TEST_F(StorageCheckTable, EachDamagedStorageGivesItsFindings) {
  const Bytes bigTemporary = TextBytes(1100 * 4064, 9);  // its map takes two pages
  const Case cases[] = {
      {"sound", [](TSingleFileSystem&, std::vector<int32_t>&) {}, {}, true},
      {"a delete stopped after its entry: the pages nothing owns",
       [](TSingleFileSystem& fs, std::vector<int32_t>&) {
         TDIRItem e = Dir(fs).ReadItem(Dir(fs).FindPath("\\b.txt"));
         e.Deleted = 1;
         e.FirstMapPageNo = -1;
         e.Size = 0;
         Dir(fs).WriteItem(Dir(fs).FindPath("\\b.txt"), e);
       },
       {{Kind::Unowned, false}},
       true},
      {"a delete stopped after the extent bitmaps, before the page bitmap",
       [](TSingleFileSystem& fs, std::vector<int32_t>&) {
         const std::vector<int32_t> pages = PagesOf(fs, "\\a.jpg");
         ASSERT_TRUE(fs.DeleteFile("\\a.jpg"));
         MarkInPFS(fs, pages, false);
       },
       {{Kind::Unowned, false}, {Kind::Extent, false}},
       true},
      {"an allocation stopped after the extent bitmaps, before the page bitmap",
       [](TSingleFileSystem& fs, std::vector<int32_t>&) {
         std::vector<int32_t> pages;
         ASSERT_TRUE(FileSystemInternals::FreeSpace(fs).GetPages(16, 1, pages, true));
         MarkInPFS(fs, pages, true);
       },
       {{Kind::Extent, false}, {Kind::Extent, false}},
       true},
      {"a replacing add's temporary entry",
       [](TSingleFileSystem& fs, std::vector<int32_t>&) { PutPlain(fs, "\\album\\~pictavo-new-3.tmp", kB); },
       {{Kind::Temporary, true}},
       true},
      {"a temporary entry whose page map runs past its size (a large add killed)",
       [&](TSingleFileSystem& fs, std::vector<int32_t>&) {
         PutPlain(fs, "\\~pictavo-new-1.tmp", bigTemporary);
         TDIRItem e = Dir(fs).ReadItem(Dir(fs).FindPath("\\~pictavo-new-1.tmp"));
         e.Size = 100;
         Dir(fs).WriteItem(Dir(fs).FindPath("\\~pictavo-new-1.tmp"), e);
       },
       // Its second map page and the data pages past its size, as two runs.
       {{Kind::Damage, true}, {Kind::Unowned, false}, {Kind::Unowned, false}, {Kind::Temporary, true}},
       true},
      {"an ordinary file whose page map runs past its size",
       [&](TSingleFileSystem& fs, std::vector<int32_t>&) {
         PutPlain(fs, "\\large.bin", bigTemporary);
         TDIRItem e = Dir(fs).ReadItem(Dir(fs).FindPath("\\large.bin"));
         e.Size = 100;
         Dir(fs).WriteItem(Dir(fs).FindPath("\\large.bin"), e);
       },
       {{Kind::Damage, false}, {Kind::Unowned, false}, {Kind::Unowned, false}},
       false},
      {"a damaged data page of a temporary entry",
       [](TSingleFileSystem& fs, std::vector<int32_t>& flip) {
         PutPlain(fs, "\\~pictavo-new-2.tmp", kB);
         flip.push_back(DataPagesOf(fs, "\\~pictavo-new-2.tmp")[1]);
       },
       {{Kind::Damage, true}, {Kind::Temporary, true}},
       true},
      {"a damaged data page of a file",
       [](TSingleFileSystem& fs, std::vector<int32_t>& flip) { flip.push_back(DataPagesOf(fs, "\\b.txt")[1]); },
       {{Kind::Damage, false}},
       false},
      {"a damaged page beside a temporary entry: nothing is mended",
       [](TSingleFileSystem& fs, std::vector<int32_t>& flip) {
         PutPlain(fs, "\\~pictavo-new-2.tmp", kB);
         flip.push_back(DataPagesOf(fs, "\\b.txt")[0]);
       },
       {{Kind::Damage, false}, {Kind::Temporary, true}},
       false},
      {"a page of a file marked free",
       [](TSingleFileSystem& fs, std::vector<int32_t>&) { MarkInPFS(fs, {DataPagesOf(fs, "\\b.txt")[0]}, true); },
       {{Kind::Damage, false}},
       false},
      {"a folder with a temporary entry's name is no leftover",
       [](TSingleFileSystem& fs, std::vector<int32_t>&) { ASSERT_GE(fs.CreateFolder("\\~pictavo-new-1.tmp"), 0); },
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string storage = dir.File("s.sfs");
    std::vector<int32_t> flip;
    {
      TSingleFileSystem fs(storage, kCreate, kPassword, "", "", 0, env);
      WriteStored(fs, "\\a.jpg", kA, 1);
      PutPlain(fs, "\\b.txt", kB);
      ASSERT_GE(fs.CreateFolder("\\album"), 0);
      WriteStored(fs, "\\album\\c.png", kC, 1);
      c.damage(fs, flip);
      if (HasFatalFailure()) return;
    }
    for (int32_t page : flip) FlipByte(storage, int64_t{page} * 4096 + 200);
    const std::vector<CheckFinding> found = Check(storage, env);
    EXPECT_EQ(KindsOf(found), c.expected) << Texts(found);
    CheckSummary summary;
    summary.Findings = found;
    const RepairPlan plan = PlanRepair(summary);
    EXPECT_EQ(plan.Repairable(), c.repairable) << Texts(found);
    const Bytes image = ReadAll(storage);
    if (!plan.Repairable()) {
      TSingleFileSystem fs(storage, kReadWrite, kPassword, "", "", 0, env);
      EXPECT_THROW(RepairStorage(fs, plan), Exception);
      continue;
    }
    {
      TSingleFileSystem fs(storage, kReadWrite, kPassword, "", "", 0, env);
      const RepairResult done = RepairStorage(fs, plan);
      EXPECT_EQ(done.RemovedEntries.size(), plan.Temporaries.size());
    }
    if (found.empty()) {
      EXPECT_EQ(ReadAll(storage), image) << "a sound storage is not changed";
    }
    EXPECT_EQ(Check(storage, env).size(), 0u) << Texts(Check(storage, env));
    TSingleFileSystem fs(storage, kReadOnly, kPassword, "", "", 0, env);
    EXPECT_EQ(ReadStored(fs, "\\album\\c.png"), kC);
    if (fs.FileExists("\\a.jpg")) {
      EXPECT_EQ(ReadStored(fs, "\\a.jpg"), kA);
    }
    if (fs.FileExists("\\b.txt")) {
      EXPECT_EQ(ReadStored(fs, "\\b.txt"), kB);
    }
    for (const EntryDetails& e : fs.FolderEntries("\\")) EXPECT_FALSE(!e.IsFolder() && IsTemporaryEntryName(e.Name));
  }
}

// A split storage that lost one part: the check names each stored file
// with pages in that part once, with the part, and no other file; every page
// it lacks is a finding of its own kind, nothing is repairable, and the files
// that are whole read back as they were.
TEST_F(StorageCheckTable, LostPartNamesTheFilesWithPagesInIt) {
  constexpr int64_t kPartSize = 16384;
  constexpr int64_t kPartData = kPartSize - 280;  // behind each part header
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"\\a.bin", TextBytes(20000, 4)}, {"\\b.bin", TextBytes(20000, 5)}, {"\\c.txt", TextBytes(6, 6)},
      {"\\d.bin", TextBytes(12000, 7)}, {"\\e.bin", TextBytes(7000, 8)},  {"\\f.bin", TextBytes(24000, 9)}};
  TempDir dir;
  const std::string whole = dir.File("whole.sfs");
  TSingleFileSystem::CreateStorage(whole, "", "", "", 0, kPartSize, env);
  // Which part each file's pages lie in (page p at stream byte p * 4096).
  std::map<std::string, std::vector<int64_t>> pageStarts;
  int32_t dirPage = 0;
  {
    TSingleFileSystem fs(whole, kReadWrite, "", "", "", 0, env);
    for (const auto& [name, bytes] : files) PutPlain(fs, name, bytes);
    for (const auto& [name, bytes] : files)
      for (int32_t page : PagesOf(fs, name)) pageStarts[name].push_back(int64_t{page} * 4096);
    dirPage = FileSystemInternals::PageFile(fs).Header.DirFirstPageNo();
  }
  const int64_t part = 4;  // holds file pages only, not the directory's
  ASSERT_NE(dirPage * 4096 / kPartData, part);
  ASSERT_TRUE(std::filesystem::exists(whole + "8"));
  struct Damage {
    const char* name;
    std::function<void(const std::string&)> apply;
    int64_t keptBytes;  // of the part's data that stay readable
  };
  const Damage damages[] = {
      {"missing", [](const std::string& f) { std::filesystem::remove(f); }, 0},
      {"cut short", [](const std::string& f) { std::filesystem::resize_file(f, 9000); }, 9000 - 280},
      {"foreign", [](const std::string& f) { WriteAll(f, TextBytes(16384, 10)); }, 0},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    TempDir copy;
    const std::string store = copy.File("whole.sfs");
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      std::filesystem::copy_file(entry.path(), copy.Path() / entry.path().filename());
    d.apply(copy.File("whole.sfs" + std::to_string(part)));
    const int64_t lostFrom = part * kPartData + d.keptBytes, lostTo = (part + 1) * kPartData;
    std::set<std::string> lost;
    for (const auto& [name, starts] : pageStarts)
      for (int64_t at : starts)
        if (at < lostTo && lostFrom < at + 4096) lost.insert(name);
    ASSERT_FALSE(lost.empty());
    ASSERT_LT(lost.size(), files.size());

    const std::vector<CheckFinding> found = Check(store, env);
    TSingleFileSystem fs(store, kReadOnly, "", "", "", 0, env);
    std::set<std::string> named;
    size_t missing = 0;
    for (const CheckFinding& f : found) {
      if (f.Kind == Kind::Missing) {
        ++missing;
        EXPECT_EQ(f.Part, part) << f.Text;
        EXPECT_GE(f.Page, 0) << f.Text;
      } else if (f.Kind == Kind::LostFile) {
        EXPECT_EQ(f.Part, part) << f.Text;
        EXPECT_GE(f.Pages, 1) << f.Text;
        const std::string name = "\\" + std::string(Dir(fs).ReadItem(f.Entry).Name());
        EXPECT_TRUE(named.insert(name).second) << "named twice: " << f.Text;
        EXPECT_NE(f.Text.find("in part " + std::to_string(part + 1) + " (" + store + std::to_string(part) + ")"),
                  std::string::npos)
            << f.Text;
      }
    }
    EXPECT_EQ(named, lost) << Texts(found);
    EXPECT_GT(missing, 0u) << Texts(found);
    CheckSummary summary;
    summary.Findings = found;
    EXPECT_FALSE(PlanRepair(summary).Repairable());
    for (const auto& [name, bytes] : files)
      if (lost.count(name) == 0) {
        EXPECT_EQ(ReadStored(fs, name), bytes) << name;
      }
  }
}

// The next writing run removes the temporary entries that are ours and
// unambiguous and names the others; other entries stay as they were.
TEST_F(StorageCheckTable, LeftoverTemporariesAreRemovedOrNamed) {
  TempDir dir;
  const std::string storage = dir.File("left.sfs");
  TSingleFileSystem fs(storage, kCreate, kPassword, "", "", 0, env);
  PutPlain(fs, "\\b.txt", kB);
  PutPlain(fs, "\\~pictavo-new-1.tmp", kA);
  ASSERT_GE(fs.CreateFolder("\\album"), 0);
  PutPlain(fs, "\\album\\~pictavo-new-12.tmp", kC);
  PutPlain(fs, "\\~pictavo-new-x.tmp", kC);  // not of the form
  ASSERT_GE(fs.CreateFolder("\\~pictavo-new-2.tmp"), 0);
  // One whose map is another entry's: freeing it would take b's pages.
  PutPlain(fs, "\\~pictavo-new-3.tmp", kC);
  TDIRItem shared = Dir(fs).ReadItem(Dir(fs).FindPath("\\~pictavo-new-3.tmp"));
  shared.FirstMapPageNo = Dir(fs).ReadItem(Dir(fs).FindPath("\\b.txt")).FirstMapPageNo;
  Dir(fs).WriteItem(Dir(fs).FindPath("\\~pictavo-new-3.tmp"), shared);

  const LeftoverReport report = RemoveLeftoverTemporaries(fs);
  std::vector<std::string> removed = report.Removed;
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{"album\\~pictavo-new-12.tmp", "~pictavo-new-1.tmp"}));
  ASSERT_EQ(report.Kept.size(), 1u);
  EXPECT_NE(report.Kept[0].find("~pictavo-new-3.tmp"), std::string::npos) << report.Kept[0];
  EXPECT_TRUE(fs.FileExists("\\~pictavo-new-x.tmp"));
  EXPECT_TRUE(fs.FileExists("\\~pictavo-new-2.tmp"));
  EXPECT_EQ(ReadStored(fs, "\\b.txt"), kB);

  for (const char* name : {"~pictavo-new-1.tmp", "~pictavo-new-0042.tmp"}) EXPECT_TRUE(IsTemporaryEntryName(name));
  for (const char* name : {"~pictavo-new-.tmp", "~pictavo-new-1.tmpx", "x~pictavo-new-1.tmp", "~pictavo-new-1a.tmp",
                           "~Pictavo-new-1.tmp"})
    EXPECT_FALSE(IsTemporaryEntryName(name)) << name;
}

}  // namespace
}  // namespace pictavo::test
