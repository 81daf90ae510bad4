// check: runs the storage check (storage/check) and reports. The check opens
// the storage's page file by itself, so that a storage whose directory or
// bitmaps are damaged can still be examined.
//
// check --repair finishes what an interrupted command left (StorageRepair.h:
// pages nothing owns, extent bitmaps out of step with the page bitmap, a
// replacing add's temporary entries) and does nothing else: it repairs only
// when those are all the check found, and checks again after. Any other
// finding is damage the repair cannot undo without guessing, so the storage
// is left exactly as it was and the message says what may help instead.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include "common/Error.h"
#include "storage/check/StorageCheck.h"
#include "storage/check/StorageRepair.h"
#include "storage/check/UnownedPages.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "tools/pictavo/Commands.h"
#include "tools/pictavo/Messages.h"
#include "tools/pictavo/PasswordInput.h"
#include "tools/pictavo/ProgressBar.h"
#include "tools/pictavo/StorageSession.h"

namespace pictavo::tool {

namespace {

// The check's stages as progress bars, one after the other.
class StageBars {
public:
  explicit StageBars(bool enabled) : FEnabled(enabled) {}
  void Show(const std::string& stage, double fraction) {
    if (!FBar || stage != FStage) {
      FBar.reset();
      FStage = stage;
      FBar = std::make_unique<ProgressBar>(stage, FEnabled);
    }
    FBar->Update(fraction);
  }
  void End() { FBar.reset(); }

private:
  bool FEnabled;
  std::string FStage;
  std::unique_ptr<ProgressBar> FBar;
};

void PrintSummary(const CheckSummary& s) {
  std::printf("no problems found: %s in use, %s (%lld compressed, %s), %s\n",
              Counted(s.PagesInUse, "page", "pages").c_str(), Counted(s.Files, "file", "files").c_str(),
              static_cast<long long>(s.CompressedFiles), Counted(s.Blocks, "block", "blocks").c_str(),
              Counted(s.Folders, "folder", "folders").c_str());
  if (s.FilesWithOwnPassword > 0)
    std::printf("%s with their own password: their pages were checked, their blocks were not\n",
                Counted(s.FilesWithOwnPassword, "file", "files").c_str());
}

std::string Problems(size_t count) { return Counted(static_cast<int64_t>(count), "problem", "problems"); }

// A storage cut short or missing a part makes every page it lacks a finding
// of its own; one line says what is missing instead, followed by the files
// that lose pages with it.
bool Lacking(const CheckFinding& finding) { return finding.Kind == TFindingKind::Missing; }

// Runs the checker and prints what it found, one line each. mode: the page
// file's open mode; --repair opens for writing from the start, so that a
// storage it may not change is refused before anything is done.
std::vector<std::string> Check(const StorageOptions& o, const std::string& password, uint16_t mode, bool progress,
                               const std::string& filePassword, CheckSummary& summary) {
  std::unique_ptr<StorageCheck> storage;
  try {
    storage = std::make_unique<StorageCheck>(o.Store, mode, password, ToolEnv());
  } catch (const Exception&) {
    RaiseOpenFailure(o.Store);
  }
  StageBars bars(progress);
  storage->Run(summary, filePassword, [&bars](const std::string& stage, double done) { bars.Show(stage, done); });
  bars.End();
  const StorageLayout layout = storage->Layout();
  const std::string shortfall = Shortfall(layout);
  const auto beyond = std::count_if(summary.Findings.begin(), summary.Findings.end(), Lacking);
  std::vector<std::string> problems;
  for (const CheckFinding& f : summary.Findings)
    if (!Lacking(f)) problems.push_back(f.Text);
  if (!shortfall.empty() || beyond > 0) {
    std::string line = shortfall;
    if (shortfall.empty())
      line = CutShort(layout, beyond);
    else if (beyond > 0)
      line += " (" + Counted(beyond, "page", "pages") + " cannot be read)";
    problems.insert(problems.begin(), line);
  }
  for (const std::string& p : problems) std::printf("%s\n", p.c_str());
  std::fflush(stdout);
  return problems;
}

// Why a storage is not repaired, and what may help.
std::string RefusalAdvice(const CheckSummary& found, const RepairPlan& plan) {
  const bool cutShort = std::any_of(found.Findings.begin(), found.Findings.end(), Lacking);
  std::string text = "not repaired: " + Problems(plan.Damage) +
                     " of them are damage, not what an interrupted command leaves (pages nothing owns, "
                     "bitmaps out of step, temporary entries), and --repair changes nothing then; ";
  if (cutShort)
    return text + "the storage ends before pages it uses: restore its missing end or part from a copy, "
                  "or extract what reads back (pictavo extract) into a new storage";
  return text + "extract what reads back (pictavo extract) and add it to a new storage, or restore the storage "
                "from a copy";
}

int Repair(const StorageOptions& o, const std::string& password, bool progress, const std::string& filePassword,
           const RepairPlan& plan) {
  RepairResult done;
  {
    TSingleFileSystem fs(o.Store, kReadWriteExclusive, password, "", "", 0, ToolEnv());
    try {
      done = RepairStorage(fs, plan);
    } catch (const Exception& e) {
      throw Exception(StorageShown(o.Store) + ": the repair stopped: " + PlainMessage(e) +
                      "; what it did is safe, and check --repair again finishes it");
    }
    SaveWritten(fs);
  }
  for (const std::string& name : done.RemovedEntries)
    std::printf("removed the temporary entry %s that an interrupted add left\n", QuotedName(name).c_str());
  if (done.ExtentsRestored > 0)
    std::printf("set %s back in step with their pages\n",
                Counted(done.ExtentsRestored, "extent", "extents").c_str());
  std::printf("freed %s that nothing owned\n", Counted(done.PagesFreed, "page", "pages").c_str());
  CheckSummary summary;
  const std::vector<std::string> problems = Check(o, password, kReadOnly, progress, filePassword, summary);
  if (!problems.empty()) {
    std::cerr << "pictavo: " << StorageShown(o.Store) << ": after the repair, check found " << Problems(problems.size()) << '\n';
    return 1;
  }
  PrintSummary(summary);
  return 0;
}
}  // namespace

int RunCheck(const CheckOptions& options, const CommonOptions& common) {
  const StorageOptions& o = options.Storage;
  FinishInterruptedSwitch(o.Store);
  ToolEnv().ClearFileError();
  std::string password;
  bool right = false;
  try {
    password = StoragePassword(o.Store, o.PasswordFile);
    right = CheckPassword(o.Store, password, ToolEnv());
  } catch (const Exception&) {
    RaiseOpenFailure(o.Store);
  }
  if (!right) throw Exception(StorageShown(o.Store) + ": wrong password");
  const bool progress = ProgressWanted(common.Quiet);
  const std::string filePassword = options.FilePasswordFile ? ReadPasswordFile(*options.FilePasswordFile) : std::string();
  CheckSummary summary;
  const std::vector<std::string> problems =
      Check(o, password, options.Repair ? kReadWriteExclusive : kReadOnly, progress, filePassword, summary);
  if (problems.empty()) {
    PrintSummary(summary);
    if (options.Repair) std::printf("nothing to repair\n");
    return 0;
  }
  if (!options.Repair) {
    std::cerr << "pictavo: " << StorageShown(o.Store) << ": check found " << Problems(problems.size()) << '\n';
    return 1;
  }
  const RepairPlan plan = PlanRepair(summary);
  if (!plan.Repairable()) {
    std::cerr << "pictavo: " << StorageShown(o.Store) << ": check found " << Problems(problems.size()) << "; "
              << RefusalAdvice(summary, plan) << '\n';
    return 1;
  }
  return Repair(o, password, progress, filePassword, plan);
}

}  // namespace pictavo::tool
