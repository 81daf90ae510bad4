#include "tools/pictavo/StorageSession.h"

#include <cctype>
#include <iostream>

#include "authoring/Failure.h"
#include "authoring/StorageSwitch.h"
#include "common/Error.h"
#include "storage/check/Leftovers.h"
#include "storage/check/StorageCheck.h"
#include "storage/engine/crypto/SecureWipe.h"
#include "tools/pictavo/Messages.h"
#include "tools/pictavo/PasswordInput.h"
#include "tools/pictavo/StoredNames.h"

namespace pictavo::tool {

namespace {
// What a storage that the engine could not open lacks (a part, its end),
// looked at through its page file alone; "" when it lacks nothing or cannot
// be opened that way either.
std::string ShortfallOf(const std::string& store) {
  try {
    const StorageCheck storage(store, kReadOnly, "", ToolEnv());
    const StorageLayout layout = storage.Layout();
    const std::string missing = Shortfall(layout);
    if (!missing.empty()) return missing;
    // The directory's first page is read when a storage is opened.
    const StorageHeader& header = storage.Header();
    const int64_t needed = (static_cast<int64_t>(header.DirFirstPageNo()) + 1) * header.PageSize();
    if (header.DirPageCount() > 0 && header.DirFirstPageNo() > 0 && layout.LogicalSize < needed)
      return "the storage ends before its directory (it is cut short): pictavo check tells what is left";
    return {};
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

void RaiseOpenFailure(const std::string& store) {
  authoring::OpenProblem problem = authoring::OpenProblem::Other;
  bool readOnly = false;
  std::string detail;
  try {
    throw;
  } catch (const WordedError&) {
    throw;  // the tool's own words already
  } catch (const Exception& e) {
    problem = authoring::OpenProblemOf(e);
    if (problem == authoring::OpenProblem::Damaged) detail = PlainMessage(e);
    // The engine opens a split storage that lacks a part for reading only.
    readOnly = e.Kind() == ErrorKind::ReadOnly;
  }
  if (problem == authoring::OpenProblem::WrongPassword) throw Exception(StorageShown(store) + ": wrong password");
  // The engine says only that the header could not be read (or was cut
  // short): the file tells why.
  if (problem == authoring::OpenProblem::NotStorage) throw Exception(StorageShown(store) + ": " + OpenFailureReason(store));
  const std::string shortfall = ShortfallOf(store);
  if (!shortfall.empty()) throw Exception(StorageShown(store) + ": " + shortfall + (readOnly ? ": it can be read, not changed" : ""));
  if (problem == authoring::OpenProblem::CutShort)
    throw Exception(StorageShown(store) + ": its page bookkeeping lies beyond the end of the file (it is cut short)");
  // The engine's own failures met in the storage's structures: they are
  // damaged (check tells which).
  if (problem == authoring::OpenProblem::Damaged)
    throw Exception(StorageShown(store) + ": damaged: " + detail + " (pictavo check tells more)");
  throw;
}

void FinishInterruptedSwitch(const std::string& store) {
  switch (authoring::FinishPendingSwitch(store)) {
    case authoring::PendingSwitch::None: break;
    case authoring::PendingSwitch::Finished:
      std::cerr << "pictavo: note: " << StorageShown(store) << ": finished its switch to a new copy, which an interrupted run left\n";
      break;
    case authoring::PendingSwitch::RolledBack:
      std::cerr << "pictavo: note: " << StorageShown(store) << ": undid the start of a switch to a new copy, which an interrupted run "
                   "left\n";
      break;
  }
}

std::unique_ptr<TSingleFileSystem> OpenStorage(const StorageOptions& options, bool writable,
                                               const std::string* known) {
  FinishInterruptedSwitch(options.Store);
  std::unique_ptr<TSingleFileSystem> fs;
  ToolEnv().ClearFileError();
  try {
    // The password file's line is read before the storage is looked at, as
    // a password asked for on the terminal is read after; a password already
    // read (known) is used as it is.
    std::optional<std::string> given;
    if (known != nullptr) given = *known;
    else if (options.PasswordFile) given = ReadPasswordFile(*options.PasswordFile);
    const auto password = [&](const StorageHeader& header) { return StoragePassword(options.Store, given, header); };
    fs = std::make_unique<TSingleFileSystem>(options.Store, writable ? kReadWriteExclusive : kReadOnly, password,
                                             ToolEnv());
    if (given) SecureWipe(*given);
  } catch (const Exception&) {
    RaiseOpenFailure(options.Store);
  }
  // Read, a storage that lacks a part gives what the parts that are there
  // hold; each read of what is lost names the part.
  if (writable) {
    const std::string shortfall = Shortfall(fs->Layout());
    if (!shortfall.empty()) throw Exception(StorageShown(options.Store) + ": " + shortfall);
    // What an interrupted add left is cleared before this run adds its own.
    const LeftoverReport leftovers = RemoveLeftoverTemporaries(*fs);
    for (const std::string& name : leftovers.Removed)
      std::cerr << "pictavo: " << StorageShown(options.Store) << ": removed " << QuotedName(ShownName("\\" + name))
                << ", a temporary entry that an interrupted add left\n";
    for (const std::string& kept : leftovers.Kept)
      std::cerr << "pictavo: " << StorageShown(options.Store) << ": a temporary entry that an interrupted add left is kept: "
                << kept << "; check --repair removes it\n";
  }
  return fs;
}

void SaveWritten(TSingleFileSystem& fs) {
  ToolEnv().ClearFileError();
  try {
    fs.Flush();
  } catch (const std::exception& e) {
    const std::string system = ToolEnv().LastFileError();
    throw Exception(fs.FileName + ": the changes may not have been saved to the disk: " +
                    (system.empty() ? PlainMessage(e) : system));
  }
}

void RequireStoredDepth(int depth, const std::string& path) {
  // Depth 1000 still passes; 1001 raises.
  if (depth > kMaxStoredDepth)
    throw Exception(ShownName(path) + ": folders nested deeper than " + std::to_string(kMaxStoredDepth) +
                    " (a damaged directory?): pictavo check tells more");
}

bool HasWildcard(const std::string& path) { return LastName(path).find_first_of("*?") != std::string::npos; }

std::vector<std::string> ExpandName(TSingleFileSystem& fs, const std::string& name) {
  // A name without a wildcard is returned unchecked, so the caller still has to look it up. An
  // entry whose stored name itself holds * or ? wins over reading it as a pattern.
  if (!HasWildcard(name) || FindEntry(fs, name) >= kDirRoot) return {name};
  std::vector<std::string> paths;
  const std::string folder = ParentPath(name);
  for (const EntryDetails& e : fs.Matching(TrimTrailingSeparator(name)))
    paths.push_back(JoinStoragePath(folder, e.Name));
  return paths;
}

std::vector<std::string> ExpandNames(TSingleFileSystem& fs, const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    const std::vector<std::string> matched = ExpandName(fs, name);
    // Only an unmatched pattern comes back empty. Paths are not made unique: two patterns that
    // match one entry list it twice.
    if (matched.empty()) paths.push_back(name);
    paths.insert(paths.end(), matched.begin(), matched.end());
  }
  return paths;
}

void RequireFolder(TSingleFileSystem& fs, const std::string& path) {
  const int32_t n = FindEntry(fs, path);
  // The root must be settled before the number is tested or passed to EntryInfo, since kDirRoot is
  // not the number of an entry.
  if (n == kDirRoot) return;
  if (n < 0) throw Exception(ShownName(path) + ": no such folder in the storage");
  if (!fs.EntryInfo(n).IsFolder()) throw Exception(ShownName(path) + ": is not a folder");
}

}  // namespace pictavo::tool
