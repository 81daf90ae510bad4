// A storage's password added, changed and removed, and a stored file's own
// password changed, on real storages in a temporary folder: every file reads
// back byte for byte under the new protection, listings keep their order,
// the old password no longer opens, and the check finds nothing. Then the
// change with a failed write, and with a kill, at every write and flush it
// makes: the storage opens with the old password or the new one and holds
// every file as it was (the old storage byte for byte when the change did
// not complete).
#include "authoring/Reprotect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "authoring/StorageSwitch.h"
#include "storage/check/Leftovers.h"
#include "storage/check/StorageCheck.h"
#include "storage/engine/crypto/PasswordRecord.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "tests/support/FaultEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestData.h"
#include "tests/support/TestEnv.h"
#include "tests/support/StoredFiles.h"

namespace pictavo::test {
namespace {

using authoring::Protection;
const std::string kOwn = "own-pw";
const std::string kOwnPath = "\\own.dat";

// Files plain and compressed, one with its own password, a folder whose file
// lies in a slot below the folder's own, and a deleted slot.
void Fill(TSingleFileSystem& fs) {
  WriteStored(fs, "\\a.bin", NoiseBytes(30000, 1), 0);
  WriteStored(fs, "\\b.txt", TextBytes(9000, 2), 2);
  ASSERT_GE(fs.CreateFolder("\\album"), 0);
  ASSERT_TRUE(fs.DeleteFile("\\a.bin"));
  WriteStored(fs, "\\album\\c.jpg", NoiseBytes(12000, 3), 0);  // takes slot 0
  WriteStored(fs, kOwnPath, TextBytes(6000, 4), 1, kOwn);
  WriteStored(fs, "\\gone.bin", NoiseBytes(5000, 5), 0);
  WriteStored(fs, "\\d.bin", NoiseBytes(4100, 6), 0);
  ASSERT_TRUE(fs.DeleteFile("\\gone.bin"));
  ASSERT_EQ(fs.FindEntry("\\album\\c.jpg"), 0);
}

// What a storage holds as its user sees it: every file's bytes and the
// order of every listing.
struct Snapshot {
  std::map<std::string, Bytes> Files;
  std::map<std::string, std::vector<std::string>> Listings;
  bool operator==(const Snapshot&) const = default;
};

void Take(TSingleFileSystem& fs, const std::string& folder, Snapshot& out, const std::string& own) {
  std::vector<std::string>& names = out.Listings[folder];
  for (const EntryDetails& e : fs.FolderEntries(folder)) {
    if (IsTemporaryEntryName(e.Name)) continue;  // what a stopped file change leaves
    const std::string path = (folder == "\\" ? "" : folder) + "\\" + e.Name;
    names.push_back(e.Name);
    if (e.IsFolder())
      Take(fs, path, out, own);
    else
      out.Files[path] = ReadStored(fs, path, e.HasPassword ? own : "");
  }
}

size_t WorkFolders(const std::filesystem::path& folder) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    n += e.path().filename().string().rfind(".pictavo-", 0) == 0;
  return n;
}

class Reprotect : public ::testing::Test {
protected:
  Reprotect() {
    env.Parts = [this](const std::string& name, bool readOnly, bool exclusive, bool) {
      return std::unique_ptr<TSFSAbstractFile>(new FaultyFile(name, readOnly, exclusive, plan));
    };
  }

  void Make(const std::string& password) {
    std::filesystem::remove(store);
    TSingleFileSystem fs(store, kModeCreate, password, "", "", 0, env);
    Fill(fs);
  }

  Snapshot Take(const std::string& password, const std::string& own = kOwn) {
    TSingleFileSystem fs(store, kReadOnly, password, "", "", 0, env);
    Snapshot s;
    test::Take(fs, "\\", s, own);
    return s;
  }

  authoring::StorageReprotection Change(const std::string& old, const Protection& next) {
    auto held = std::make_unique<TSingleFileSystem>(store, kReadOnly | kModeExclusive, old, "", "", 0, env);
    authoring::Progress progress;
    return authoring::ChangeStoragePassword(std::move(held), next, progress);
  }

  std::vector<std::string> Findings(const std::string& password) {
    StorageCheck check(store, kReadOnly, password, Env::Default());
    CheckSummary summary;
    check.Run(summary, kOwn);
    std::vector<std::string> texts;
    for (const CheckFinding& f : summary.Findings) texts.push_back(f.Text);
    return texts;
  }

  TempDir dir;
  std::string store = dir.File("s.pvs");
  FaultPlan plan;
  TestEnv env;
};

TEST_F(Reprotect, StoragePasswordAddedChangedAndRemoved) {
  Make("");
  const Snapshot before = Take("");
  struct Step {
    std::string From, To, Question;
  };
  for (const Step& step : {Step{"", "first", ""}, Step{"first", "second", "pet?"}, Step{"second", "", ""}}) {
    SCOPED_TRACE("\"" + step.From + "\" to \"" + step.To + "\"");
    const auto done = Change(step.From, {step.To, step.Question, step.Question.empty() ? "" : "rex"});
    EXPECT_FALSE(done.Cancelled);
    EXPECT_TRUE(CheckPassword(store, step.To, Env::Default()));
    EXPECT_TRUE(step.From.empty() || step.To.empty() || !CheckPassword(store, step.From, Env::Default()));
    EXPECT_EQ(Take(step.To), before);
    {
      TSingleFileSystem fs(store, kReadOnly, step.To, "", "", 0, Env::Default());
      EXPECT_EQ(fs.Encrypted(), !step.To.empty());
      const StorageSummary info = fs.StorageInfo();
      const uint8_t* question = info.Header.PasswordRecord() + PasswordRecord::kEncryptedQuestionOffset;
      EXPECT_EQ(std::any_of(question, question + kMaxQuestionLength, [](uint8_t b) { return b != 0; }),
                !step.Question.empty());
      // The file's own password goes with it, whatever the storage's.
      EXPECT_FALSE(fs.CheckItemPassword(kOwnPath, ""));
      EXPECT_TRUE(fs.CheckItemPassword(kOwnPath, kOwn));
    }
    EXPECT_EQ(Findings(step.To), std::vector<std::string>{});
    EXPECT_EQ(WorkFolders(dir.Path()), 0u);
  }
}

TEST_F(Reprotect, FilePasswordChangedAddedAndRemovedInItsOwnPlace) {
  Make("storage");
  const Snapshot before = Take("storage");
  int32_t entryNo = -1;
  uint64_t written = 0;
  {
    TSingleFileSystem fs(store, kReadOnly, "storage", "", "", 0, Env::Default());
    entryNo = fs.FindEntry(kOwnPath);
    written = fs.EntryInfo(entryNo).LastWriteTime;
  }
  struct Step {
    std::string From, To;
  };
  for (const Step& step : {Step{kOwn, "next"}, Step{"next", ""}, Step{"", "again"}}) {
    SCOPED_TRACE("\"" + step.From + "\" to \"" + step.To + "\"");
    {
      TSingleFileSystem fs(store, kReadWrite, "storage", "", "", 0, Env::Default());
      authoring::Progress progress;
      EXPECT_TRUE(authoring::ChangeFilePassword(fs, kOwnPath, step.From, {step.To, "", ""}, progress));
    }
    TSingleFileSystem fs(store, kReadOnly, "storage", "", "", 0, Env::Default());
    EXPECT_EQ(fs.FindEntry(kOwnPath), entryNo);
    const EntryDetails e = fs.EntryInfo(entryNo);
    EXPECT_EQ(e.HasPassword, !step.To.empty());
    EXPECT_EQ(e.LastWriteTime, written);
    EXPECT_TRUE(step.From.empty() || step.To.empty() || !fs.CheckItemPassword(kOwnPath, step.From));
    Snapshot now;
    test::Take(fs, "\\", now, step.To);
    EXPECT_EQ(now, before);
  }
  EXPECT_EQ(Findings("storage"), std::vector<std::string>{});

  // A wrong present password, or a folder, changes nothing.
  const Bytes image = ReadAll(store);
  TSingleFileSystem fs(store, kReadWrite, "storage", "", "", 0, Env::Default());
  authoring::Progress progress;
  for (const auto& [path, old, what] :
       {std::tuple{kOwnPath, std::string("wrong"), authoring::ReprotectProblem::WrongPassword},
        std::tuple{std::string("\\album"), std::string(), authoring::ReprotectProblem::NotAFile},
        std::tuple{std::string("\\none"), std::string(), authoring::ReprotectProblem::NoSuchFile}}) {
    try {
      authoring::ChangeFilePassword(fs, path, old, {"x", "", ""}, progress);
      ADD_FAILURE() << path << " changed";
    } catch (const authoring::ReprotectFailure& f) {
      EXPECT_EQ(f.What, what) << path;
    }
  }
  fs.Flush();
  EXPECT_EQ(ReadAll(store), image);
}

// The fault loop. A failed write is handed back to the change, which goes on
// with it as it does (and must then fail before the switch); a kill fails
// that call and every one after it, so nothing the change would still do
// reaches the disk. The switch's renames and its record are not written
// through the storage's files: the tool's switch fault test stops them.
TEST_F(Reprotect, EveryWriteAndFlushOfAChangeLeavesOneWholeStorage) {
  struct Case {
    std::string From, To;
    bool File = false;  // the stored file's own password, else the storage's
  };
  int64_t points = 0, lost = 0;
  for (const Case& c : {Case{"old", "new"}, Case{"", "new"}, Case{"old", ""}, Case{"pw", "other", true}}) {
    SCOPED_TRACE((c.File ? "file \"" : "storage \"") + c.From + "\" to \"" + c.To + "\"");
    plan = FaultPlan{};
    Make(c.From);
    const Bytes image = ReadAll(store);
    const Snapshot before = Take(c.From);
    const auto run = [&] {
      if (!c.File) {
        Change(c.From, {c.To, "", ""});
        return;
      }
      TSingleFileSystem fs(store, kReadWrite, c.From, "", "", 0, env);
      authoring::Progress progress;
      authoring::ChangeFilePassword(fs, kOwnPath, kOwn, {c.To, "", ""}, progress);
    };
    // The clean run counts the calls and proves the change.
    plan = FaultPlan{};
    plan.failAt = 0;
    plan.writesOnly = plan.flushes = true;
    run();
    const int64_t calls = plan.calls;
    plan = FaultPlan{};
    const std::string storeAfter = c.File ? c.From : c.To;
    EXPECT_EQ(Take(storeAfter, c.File ? c.To : kOwn), before);
    for (const bool crash : {false, true}) {
      for (int64_t k = 1; k <= calls; ++k) {
        WriteAll(store, image);
        plan = FaultPlan{};
        plan.failAt = k;
        plan.writesOnly = plan.flushes = true;
        plan.crash = crash;
        bool completed = true;
        try {
          run();
        } catch (const Exception&) {
          completed = false;
        }
        EXPECT_TRUE(plan.fired);
        plan = FaultPlan{};
        const std::string where = std::string(crash ? "kill" : "failed write") + " at call " + std::to_string(k) +
                                  " of " + std::to_string(calls);
        ++points;
        EXPECT_EQ(WorkFolders(dir.Path()), 0u) << where;
        EXPECT_FALSE(std::filesystem::exists(authoring::SwitchRecordName(store))) << where;
        Snapshot now;
        if (c.File) {
          // The file holds the old version or the new one, whole; a change
          // that reported success holds the new one.
          TSingleFileSystem fs(store, kReadOnly, c.From, "", "", 0, env);
          const bool asNew = fs.CheckItemPassword(kOwnPath, c.To) && !fs.CheckItemPassword(kOwnPath, kOwn);
          if (completed && !asNew) ADD_FAILURE() << where << ": reported done, the file keeps its old password";
          test::Take(fs, "\\", now, asNew ? c.To : kOwn);
        } else if (completed) {
          now = Take(c.To);
        } else {
          // The old storage, byte for byte, under its old password.
          if (ReadAll(store) != image) ADD_FAILURE() << where << ": the storage changed";
          now = Take(c.From);
        }
        if (now != before) {
          ADD_FAILURE() << where << ": the files or listings differ";
          ++lost;
        }
      }
    }
    std::cout << (c.File ? "file" : "storage") << " \"" << c.From << "\" to \"" << c.To << "\": " << calls
              << " writes and flushes\n";
  }
  std::cout << "fault points: " << points << ", runs that lost anything: " << lost << "\n";
  EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace pictavo::test
