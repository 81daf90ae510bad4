// check: runs the checker on the storage's page file and reports. The page
// file is opened by itself, so that a storage whose directory or bitmaps are
// damaged can still be examined.
//
// check --repair gets back the pages that an interrupted add, rm or shrink
// left marked used with no owner, and does nothing else: it frees pages only
// when they are all the check found, through the engine's own release (which
// looks at every page again before it frees one), and checks again after.
// Any other finding means the storage is not what the release relies on, so
// the storage is left exactly as it was.
#include <cstdio>
#include <iostream>

#include "common/Error.h"
#include "storage/engine/pages/PageFileManager.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/UnownedPages.h"
#include "tools/pictavo/Checker.h"
#include "tools/pictavo/Commands.h"
#include "tools/pictavo/PasswordInput.h"
#include "tools/pictavo/ProgressBar.h"
#include "tools/pictavo/StorageSession.h"

namespace pictavo::tool {

namespace {

void PrintSummary(const CheckSummary& s) {
  std::printf("no problems found: %lld pages in use, %lld files (%lld compressed, %lld blocks), %lld folders\n",
              static_cast<long long>(s.PagesInUse), static_cast<long long>(s.Files),
              static_cast<long long>(s.CompressedFiles), static_cast<long long>(s.Blocks),
              static_cast<long long>(s.Folders));
  if (s.FilesWithOwnPassword > 0)
    std::printf("%lld files with their own password: their pages were checked, their blocks were not\n",
                static_cast<long long>(s.FilesWithOwnPassword));
}

std::string Problems(size_t count) { return std::to_string(count) + (count == 1 ? " problem" : " problems"); }

// Runs the checker and prints what it found, one line each. mode: the page
// file's open mode; --repair opens for writing from the start, so that a
// storage it may not change is refused before anything is done.
std::vector<std::string> Check(const StorageOptions& o, const std::string& password, uint16_t mode, bool progress,
                               const std::string& filePassword, CheckSummary& summary) {
  TPageFileManager pageFile(o.Store, mode, password, "", "", false, kPageSize, kExtentPageCount, -1);
  std::vector<std::string> problems = CheckStorage(pageFile, progress, summary, filePassword);
  for (const std::string& p : problems) std::printf("%s\n", p.c_str());
  std::fflush(stdout);
  return problems;
}

int Repair(const StorageOptions& o, const std::string& password, bool progress, const std::string& filePassword,
           const CheckSummary& found) {
  {
    TSingleFileSystem fs(o.Store, kReadWriteExclusive, password);
    FreeUnownedPages(fs, found.UnownedPages);
  }
  const size_t freed = found.UnownedPages.size();
  std::printf("freed %lld %s that nothing owned\n", static_cast<long long>(freed), freed == 1 ? "page" : "pages");
  CheckSummary summary;
  const std::vector<std::string> problems = Check(o, password, kReadOnly, progress, filePassword, summary);
  if (!problems.empty()) {
    std::cerr << "pictavo: after the repair, check found " << Problems(problems.size()) << " in "
              << QuotedName(o.Store) << '\n';
    return 1;
  }
  PrintSummary(summary);
  return 0;
}
}  // namespace

int RunCheck(const CheckOptions& options, const CommonOptions& common) {
  const StorageOptions& o = options.Storage;
  const std::string password = StoragePassword(o.Store, o.PasswordFile);
  if (!CheckPassword(o.Store, password))
    throw Exception("TSingleFileSystem.Create - invalid password specified, file name = " + QuotedName(o.Store));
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
    std::cerr << "pictavo: check found " << Problems(problems.size()) << " in " << QuotedName(o.Store) << '\n';
    return 1;
  }
  if (summary.UnownedProblems != problems.size()) {
    std::cerr << "pictavo: check found " << Problems(problems.size()) << " in " << QuotedName(o.Store)
              << "; not repaired: --repair only frees pages that nothing owns, and only when the check finds "
                 "nothing else\n";
    return 1;
  }
  return Repair(o, password, progress, filePassword, summary);
}

}  // namespace pictavo::tool
