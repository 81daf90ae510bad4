// check: runs the storage check (storage/check) and reports. The check opens
// the storage's page file by itself, so that a storage whose directory or
// bitmaps are damaged can still be examined.
//
// check --repair gets back the pages that an interrupted add, rm or shrink
// left marked used with no owner, and does nothing else: it frees pages only
// when they are all the check found, through the engine's own release (which
// looks at every page again before it frees one), and checks again after.
// Any other finding means the storage is not what the release relies on, so
// the storage is left exactly as it was.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include "common/Error.h"
#include "storage/check/StorageCheck.h"
#include "storage/check/UnownedPages.h"
#include "storage/files/PlatformFile.h"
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

// A storage cut short or missing a part makes every page past its end a
// problem of its own; one line says what is missing instead.
bool BeyondTheEnd(const std::string& problem) {
  return problem.find("lies beyond the end of the file") != std::string::npos ||
         problem.find("cut short by the end of the file") != std::string::npos;
}

// Runs the checker and prints what it found, one line each. mode: the page
// file's open mode; --repair opens for writing from the start, so that a
// storage it may not change is refused before anything is done.
std::vector<std::string> Check(const StorageOptions& o, const std::string& password, uint16_t mode, bool progress,
                               const std::string& filePassword, CheckSummary& summary) {
  std::unique_ptr<StorageCheck> storage;
  try {
    storage = std::make_unique<StorageCheck>(o.Store, mode, password);
  } catch (const Exception&) {
    RaiseOpenFailure(o.Store);
  }
  StageBars bars(progress);
  std::vector<std::string> problems =
      storage->Run(summary, filePassword, [&bars](const std::string& stage, double done) { bars.Show(stage, done); });
  bars.End();
  const StorageLayout layout = storage->Layout();
  const std::string shortfall = Shortfall(layout);
  const auto beyond = std::count_if(problems.begin(), problems.end(), BeyondTheEnd);
  if (!shortfall.empty() || beyond > 0) {
    problems.erase(std::remove_if(problems.begin(), problems.end(), BeyondTheEnd), problems.end());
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

int Repair(const StorageOptions& o, const std::string& password, bool progress, const std::string& filePassword,
           const CheckSummary& found) {
  {
    TSingleFileSystem fs(o.Store, kReadWriteExclusive, password);
    FreeUnownedPages(fs, found.UnownedPages);
    SaveWritten(fs);
  }
  const size_t freed = found.UnownedPages.size();
  std::printf("freed %s that nothing owned\n", Counted(static_cast<int64_t>(freed), "page", "pages").c_str());
  CheckSummary summary;
  const std::vector<std::string> problems = Check(o, password, kReadOnly, progress, filePassword, summary);
  if (!problems.empty()) {
    std::cerr << "pictavo: " << o.Store << ": after the repair, check found " << Problems(problems.size()) << '\n';
    return 1;
  }
  PrintSummary(summary);
  return 0;
}
}  // namespace

int RunCheck(const CheckOptions& options, const CommonOptions& common) {
  const StorageOptions& o = options.Storage;
  FinishInterruptedSwitch(o.Store);
  platform::OsClearLastError();
  std::string password;
  bool right = false;
  try {
    password = StoragePassword(o.Store, o.PasswordFile);
    right = CheckPassword(o.Store, password);
  } catch (const Exception&) {
    RaiseOpenFailure(o.Store);
  }
  if (!right) throw Exception(o.Store + ": wrong password");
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
    std::cerr << "pictavo: " << o.Store << ": check found " << Problems(problems.size()) << '\n';
    return 1;
  }
  if (summary.UnownedProblems != problems.size()) {
    std::cerr << "pictavo: " << o.Store << ": check found " << Problems(problems.size())
              << "; not repaired: --repair only frees pages that nothing owns, and only when the check finds "
                 "nothing else\n";
    return 1;
  }
  return Repair(o, password, progress, filePassword, summary);
}

}  // namespace pictavo::tool
