// check: runs the checker on the storage's page file and reports. The page
// file is opened by itself, read-only, so that a storage whose directory or
// bitmaps are damaged can still be examined.
#include <cstdio>
#include <iostream>

#include "common/Error.h"
#include "storage/engine/pages/PageFileManager.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "tools/pictavo/Checker.h"
#include "tools/pictavo/Commands.h"
#include "tools/pictavo/PasswordInput.h"
#include "tools/pictavo/ProgressBar.h"
#include "tools/pictavo/StorageSession.h"

namespace pictavo::tool {

namespace {
constexpr int32_t kPageSize = 4096;
constexpr int32_t kExtentPageCount = 8;

void PrintSummary(const CheckSummary& s) {
  std::printf("no problems found: %lld pages in use, %lld files (%lld compressed, %lld blocks), %lld folders\n",
              static_cast<long long>(s.PagesInUse), static_cast<long long>(s.Files),
              static_cast<long long>(s.CompressedFiles), static_cast<long long>(s.Blocks),
              static_cast<long long>(s.Folders));
  if (s.FilesWithOwnPassword > 0)
    std::printf("%lld files with their own password: their pages were checked, their blocks were not\n",
                static_cast<long long>(s.FilesWithOwnPassword));
}
}  // namespace

int RunCheck(const StorageOptions& o, const CommonOptions& common) {
  const std::string password = StoragePassword(o.Store, o.PasswordFile);
  if (!CheckPassword(o.Store, password))
    throw Exception("TSingleFileSystem.Create - invalid password specified, file name = " + QuotedName(o.Store));
  TPageFileManager pageFile(o.Store, kReadOnly, password, "", "", false, kPageSize, kExtentPageCount, -1);
  CheckSummary summary;
  const std::vector<std::string> problems = CheckStorage(pageFile, ProgressWanted(common.Quiet), summary);
  for (const std::string& p : problems) std::printf("%s\n", p.c_str());
  std::fflush(stdout);
  if (!problems.empty()) {
    std::cerr << "pictavo: check found " << problems.size() << (problems.size() == 1 ? " problem" : " problems")
              << " in " << QuotedName(o.Store) << '\n';
    return 1;
  }
  PrintSummary(summary);
  return 0;
}

}  // namespace pictavo::tool
