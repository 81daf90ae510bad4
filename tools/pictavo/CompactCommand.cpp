// compact: rewrites a storage without its free pages. The work is the
// authoring library's (authoring/Compact.h): a copy without the free pages
// built beside the storage, which takes its place in one switch only when
// complete, so that a failure or a signal before that leaves the old
// storage as it was. The old storage is opened for reading and held for
// exclusive use until the switch. This unit opens, words and reports, and
// answers SIGINT and SIGTERM.
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include "authoring/Compact.h"
#include "common/Error.h"
#include "tools/pictavo/Commands.h"
#include "tools/pictavo/Console.h"
#include "tools/pictavo/Messages.h"
#include "tools/pictavo/PasswordInput.h"
#include "tools/pictavo/ProgressBar.h"
#include "tools/pictavo/StorageSession.h"

namespace pictavo::tool {

namespace {
using authoring::CompactFailure;
using authoring::CompactProblem;

// The progress line over the files copied, what -v lists, and the
// interrupt as the cancel.
class CopyProgress : public authoring::Progress {
public:
  CopyProgress(CommandProgress& line, bool verbose) : FLine(line), FVerbose(verbose) {}
  void Current(const std::string& path) override { FPath = path; }
  void StartFile() override { FLine.StartFile(); }
  void FileBytes(int64_t done) override { FLine.FileBytes(done); }
  void Advance(int64_t) override {
    if (FVerbose) FLine.Say("copied " + Escaped(ShownName(FPath), false));
  }
  bool Cancelled() override { return InterruptSignal() != 0; }

private:
  CommandProgress& FLine;
  bool FVerbose;
  std::string FPath;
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

std::string FlushReason(const CompactFailure& f) {
  if (!f.Reason.empty() || !f.Cause) return f.Reason;
  try {
    std::rethrow_exception(f.Cause);
  } catch (const std::exception& e) {
    return PlainMessage(e);
  } catch (...) {
  }
  return {};
}

[[noreturn]] void RaiseWorded(const CompactFailure& f, const std::string& store) {
  switch (f.What) {
    case CompactProblem::Embedded:
      throw Exception(store + ": the storage lies behind other data in its file; compact rewrites only "
                              "storages that stand in files of their own");
    case CompactProblem::TooDeep: RequireStoredDepth(kMaxStoredDepth + 1, f.Subject); break;
    case CompactProblem::CopyFailed:
      throw Exception(ShownName(f.Subject) + ": cannot copy it: " + WriteFailureReason(f.Code));
    case CompactProblem::FlushFailed:
      throw Exception(store + ": cannot flush its new copy: " + FlushReason(f) + "; it was left as it was");
  }
  throw Exception(f.Message());
}
}  // namespace

int RunCompact(const StorageOptions& options, const CommonOptions& common) {
  std::unique_ptr<authoring::StorageCompaction> work;
  try {
    work = std::make_unique<authoring::StorageCompaction>(OpenHeld(options), kMaxStoredDepth);
  } catch (const CompactFailure& f) {
    RaiseWorded(f, StorageShown(options.Store));
  }
  for (const std::string& other : work->OtherFolders())
    std::cerr << "pictavo: note: " << other << ": a folder that an unfinished run left beside " << StorageShown(options.Store)
              << " (not this storage's; remove it when no pictavo runs there)\n";
  CatchInterrupts();
  CommandProgress line("copying", work->Files(), work->StoredBytes(), ProgressWanted(common.Quiet));
  CopyProgress progress(line, common.Verbose);
  try {
    work->Copy(progress);
  } catch (const CompactFailure& f) {
    RaiseWorded(f, StorageShown(options.Store));
  }
  if (const int signal = InterruptSignal()) {
    line.End();
    std::cerr << "pictavo: interrupted (signal " << signal << "); " << StorageShown(options.Store) << " was left as it was\n";
    return 128 + signal;
  }
  // A signal now waits until the switch is done.
  const authoring::StorageCompaction::Outcome done = work->Switch();
  for (const std::string& kept : done.KeptParts)
    std::cerr << "pictavo: " << kept << " (a part the storage no longer uses; it can be removed)\n";
  std::cout << StorageShown(options.Store) << ": " << done.BytesBefore << " bytes before, " << done.BytesAfter << " after\n";
  return 0;
}

}  // namespace pictavo::tool
