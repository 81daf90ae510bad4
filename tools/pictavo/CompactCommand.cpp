// compact: rewrites a storage without its free pages. Deleting files leaves
// their pages free but the file as long as the last page in use, so a storage
// only shrinks when what lies behind its holes moves down.
//
// The entries are copied, folders before what they hold, into a new storage
// made in a fresh folder beside the old one. It takes the old one's
// protection as it stands (password record, question and key check) and its
// default compression and part size; file data goes over page by page as it
// lies on disk, so that files with their own password are copied without
// anyone giving it. Only when the copy is complete and closed do its part
// files take the old ones' names (in that folder they already have them, as
// the part headers record the next part's name). A failure or a signal before
// that leaves the old storage as it was.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "common/Error.h"
#include "storage/files/PlatformFile.h"
#include "tools/pictavo/Commands.h"
#include "tools/pictavo/Console.h"
#include "authoring/HostFiles.h"
#include "tools/pictavo/Messages.h"
#include "tools/pictavo/ProgressBar.h"
#include "tools/pictavo/StorageSession.h"

namespace pictavo::tool {

namespace {
namespace fsys = std::filesystem;

struct CompactInterrupted {};

// What the storage holds, for the progress line.
void CountFiles(TSingleFileSystem& fs, int32_t folderNo, const std::string& path, int64_t& files, int64_t& bytes,
                int depth = 0) {
  RequireStoredDepth(depth, path);
  for (const EntryDetails& e : fs.FolderEntries(folderNo)) {
    if (e.IsFolder()) {
      CountFiles(fs, e.EntryNo, JoinStoragePath(path, e.Name), files, bytes, depth + 1);
    } else {
      ++files;
      bytes += e.StoredSize;
    }
  }
}

class EntryCopier {
public:
  EntryCopier(TSingleFileSystem& from, TSingleFileSystem& to, CommandProgress& progress, bool verbose)
      : FFrom(from), FTo(to), FProgress(progress), FVerbose(verbose) {}

  void CopyFolder(int32_t folderNo, const std::string& path) {
    for (const EntryDetails& e : FFrom.FolderEntries(folderNo)) {
      if (InterruptSignal() != 0) throw CompactInterrupted{};
      const std::string target = JoinStoragePath(path, e.Name);
      if (!e.IsFolder()) FProgress.StartFile();
      platform::OsClearLastError();  // so that a reason given is this copy's
      if (FTo.CopyEntry(FFrom, e.EntryNo, target) < 0) {
        const int32_t code = FTo.LastError != 0 ? FTo.LastError : FFrom.LastError;
        throw Exception(ShownName(target) + ": cannot copy it: " + WriteFailureReason(code));
      }
      if (!e.IsFolder()) FProgress.FileBytes(e.StoredSize);
      if (FVerbose) FProgress.Say("copied " + Escaped(ShownName(target), false));
      if (e.IsFolder()) CopyFolder(e.EntryNo, target);
    }
  }

private:
  TSingleFileSystem& FFrom;
  TSingleFileSystem& FTo;
  CommandProgress& FProgress;
  bool FVerbose;
};

// A new, empty folder beside the storage, named so that no storage or part
// of one is taken for it.
fsys::path NewWorkFolder(const fsys::path& beside) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[9];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    const fsys::path folder = beside / (std::string(".pictavo-compact-") + suffix);
    std::error_code error;
    if (fsys::create_directory(folder, error)) return folder;
    if (error) throw fsys::filesystem_error("cannot make a folder for the copy", folder, error);
  }
  throw Exception("cannot make a folder for the copy beside " + beside.string());
}

// Removes the work folder and whatever copy is in it.
class WorkFolder {
public:
  explicit WorkFolder(fsys::path folder) : FFolder(std::move(folder)) {}
  ~WorkFolder() {
    std::error_code ignored;
    fsys::remove_all(FFolder, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const fsys::path& Path() const { return FFolder; }

private:
  fsys::path FFolder;
};

int64_t TotalSize(const std::vector<std::string>& files) {
  int64_t total = 0;
  for (const std::string& file : files) {
    std::error_code error;
    const auto size = fsys::file_size(file, error);
    if (!error) total += static_cast<int64_t>(size);
  }
  return total;
}
}  // namespace

int RunCompact(const StorageOptions& options, const CommonOptions& common) {
  // Opened to write, so that no one else changes it while it is copied.
  auto from = OpenStorage(options, true);
  const StorageLayout layout = from->Layout();
  if (layout.StartOffset > 0)
    throw Exception(options.Store + ": the storage lies behind other data in its file; compact rewrites only "
                                    "storages that stand in files of their own");
  // A split storage keeps its part size; an unsplit one has none of its own.
  const bool split = layout.PartFiles.size() > 1 || layout.MaxPartSize < INT64_MAX / 2;
  const fsys::path store = fsys::absolute(options.Store);
  const WorkFolder work(NewWorkFolder(store.parent_path()));
  const fsys::path copyName = work.Path() / store.filename();

  int64_t files = 0, bytes = 0;
  CountFiles(*from, kDirRoot, "\\", files, bytes);
  CatchInterrupts();
  std::vector<std::string> copyParts;
  try {
    from->CreateStorageLike(copyName.string(), split ? layout.MaxPartSize : -1);
    TSingleFileSystem to(copyName.string(), kReadWriteExclusive, from->Password);
    CommandProgress progress("copying", files, bytes, ProgressWanted(common.Quiet));
    EntryCopier(*from, to, progress, common.Verbose).CopyFolder(kDirRoot, "\\");
    copyParts = to.Layout().PartFiles;
  } catch (const CompactInterrupted&) {
  }
  if (const int signal = InterruptSignal()) {
    std::cerr << "pictavo: interrupted (signal " << signal << "); " << options.Store << " was left as it was\n";
    return 128 + signal;
  }
  const int64_t before = TotalSize(layout.PartFiles);
  const int64_t after = TotalSize(copyParts);
  from.reset();  // a storage in use cannot be renamed over on Windows

  // From here on the copy is complete: each part takes its name in turn, and
  // the old parts the copy no longer needs go.
  std::error_code modeError;
  const fsys::perms mode = fsys::status(store, modeError).permissions();
  for (const std::string& part : copyParts) {
    // The parts keep the storage's permissions, as an edited file does.
    if (!modeError) fsys::permissions(part, mode, modeError);
    RenameOver(part, store.parent_path() / fsys::path(part).filename());
  }
  for (size_t i = copyParts.size(); i < layout.PartFiles.size(); ++i) {
    std::error_code error;
    if (!fsys::remove(layout.PartFiles[i], error) && error)
      std::cerr << "pictavo: " << layout.PartFiles[i] << ": cannot remove this part, which the storage no longer uses: "
                << error.message() << '\n';
  }
  std::cout << options.Store << ": " << before << " bytes before, " << after << " after\n";
  return 0;
}

}  // namespace pictavo::tool
