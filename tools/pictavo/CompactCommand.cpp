// compact: rewrites a storage without its free pages. Deleting files leaves
// their pages free but the file as long as the last page in use, so a storage
// only shrinks when what lies behind its holes moves down.
//
// The entries are copied, folders before what they hold, into a new storage
// made in a fresh folder beside the old one. It takes the old one's
// protection as it stands (password record, question and key check) and its
// default compression and part size; file data goes over page by page as it
// lies on disk, so that files with their own password are copied without
// anyone giving it. Only when the copy is complete, closed and flushed do its
// part files take the old ones' names, in one switch (StorageSwitch) that a
// kill at any point leaves to be finished by the next open; a failure or a
// signal before that leaves the old storage as it was. The old storage is
// opened for reading and held for exclusive use until the switch.
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "authoring/StorageSwitch.h"
#include "common/Error.h"
#include "tools/pictavo/Commands.h"
#include "tools/pictavo/Console.h"
#include "authoring/HostFiles.h"
#include "tools/pictavo/Messages.h"
#include "tools/pictavo/PasswordInput.h"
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
      ToolEnv().ClearFileError();  // so that a reason given is this copy's
      // A large file is copied a run of pages at a time: a signal stops it
      // there (the copy is thrown away whole, so no entry of it matters).
      const auto piece = [this](int64_t copied) {
        FProgress.FileBytes(copied);
        if (InterruptSignal() != 0) throw CompactInterrupted{};
      };
      if (FTo.CopyEntry(FFrom, e.EntryNo, target, piece) < 0) {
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

// The storage opened for reading and for exclusive use: no one else changes
// it while it is copied, and nothing of it is rewritten (not even a key check
// it lacks) should the copy fail.
std::unique_ptr<TSingleFileSystem> OpenHeld(const StorageOptions& options) {
  FinishInterruptedSwitch(options.Store);
  std::unique_ptr<TSingleFileSystem> fs;
  ToolEnv().ClearFileError();
  try {
    const std::string password = StoragePassword(options.Store, options.PasswordFile);
    fs = std::make_unique<TSingleFileSystem>(options.Store, kReadOnly | kModeExclusive, password, "", "", 0, ToolEnv());
  } catch (const Exception&) {
    RaiseOpenFailure(options.Store);
  }
  const std::string shortfall = Shortfall(fs->Layout());
  if (!shortfall.empty()) throw Exception(StorageShown(options.Store) + ": " + shortfall);
  return fs;
}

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
  auto from = OpenHeld(options);
  const StorageLayout layout = from->Layout();
  if (layout.StartOffset > 0)
    throw Exception(StorageShown(options.Store) + ": the storage lies behind other data in its file; compact rewrites only "
                                    "storages that stand in files of their own");
  // A split storage keeps its part size; an unsplit one has none of its own.
  const bool split = layout.PartFiles.size() > 1 || layout.MaxPartSize < INT64_MAX / 2;
  for (const std::string& other : authoring::ClearLeftoverFolders(options.Store))
    std::cerr << "pictavo: note: " << other << ": a folder that an unfinished run left beside " << StorageShown(options.Store)
              << " (not this storage's; remove it when no pictavo runs there)\n";
  authoring::StorageSwitch work(options.Store, "compact", layout.PartFiles);
  const std::string copyName = work.NewStorageName();

  int64_t files = 0, bytes = 0;
  CountFiles(*from, kDirRoot, "\\", files, bytes);
  CatchInterrupts();
  std::vector<std::string> copyParts;
  CommandProgress progress("copying", files, bytes, ProgressWanted(common.Quiet));
  try {
    from->CreateStorageLike(copyName, split ? layout.MaxPartSize : -1);
    TSingleFileSystem to(copyName, kReadWriteExclusive, from->Password, "", "", 0, ToolEnv());
    EntryCopier(*from, to, progress, common.Verbose).CopyFolder(kDirRoot, "\\");
    copyParts = to.Layout().PartFiles;
    // Flushed while the copy is open, so that a failure is seen by the flush
    // that met it.
    ToolEnv().ClearFileError();
    try {
      to.Flush();
    } catch (const std::exception& e) {
      const std::string system = ToolEnv().LastFileError();
      throw Exception(StorageShown(options.Store) + ": cannot flush its new copy: " + (system.empty() ? PlainMessage(e) : system) +
                      "; it was left as it was");
    }
  } catch (const CompactInterrupted&) {
  }
  if (const int signal = InterruptSignal()) {
    progress.End();
    std::cerr << "pictavo: interrupted (signal " << signal << "); " << StorageShown(options.Store) << " was left as it was\n";
    return 128 + signal;
  }
  const int64_t before = TotalSize(layout.PartFiles);
  const int64_t after = TotalSize(copyParts);

  // The parts keep the storage's permissions, as an edited file does.
  std::error_code modeError;
  const fsys::perms mode = fsys::status(options.Store, modeError).permissions();
  for (const std::string& part : copyParts)
    if (!modeError) fsys::permissions(part, mode, modeError);
  // The copy is complete: it takes the old one's place in one switch, while
  // the old one is held (a signal now waits until it is done).
  for (const std::string& kept : work.Switch(layout.PartFiles, copyParts, [&] { from.reset(); }))
    std::cerr << "pictavo: " << kept << " (a part the storage no longer uses; it can be removed)\n";
  std::cout << StorageShown(options.Store) << ": " << before << " bytes before, " << after << " after\n";
  return 0;
}

}  // namespace pictavo::tool
