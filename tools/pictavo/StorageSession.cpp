#include "tools/pictavo/StorageSession.h"

#include <iostream>
#include <cctype>
#include <iostream>

#include "authoring/StorageSwitch.h"
#include "common/Error.h"
#include "storage/check/Leftovers.h"
#include "storage/check/StorageCheck.h"
#include "storage/files/PlatformFile.h"
#include "tools/pictavo/FileReplace.h"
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
    const StorageCheck storage(store, kReadOnly, "");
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

std::string TrimTrailingSeparator(std::string path) {
  if (path.size() > 1 && StoredNames().EndsWithSeparator(path)) path.pop_back();
  return path;
}
}  // namespace

void RaiseOpenFailure(const std::string& store) {
  std::string text;
  try {
    throw;
  } catch (const Exception& e) {
    text = e.what();
  }
  if (text.rfind(store + ": ", 0) == 0) throw;  // the tool's own words already
  if (text.find("invalid password specified") != std::string::npos) throw Exception(store + ": wrong password");
  // The engine says only that the header could not be read.
  if (text.find("corrupted header") != std::string::npos || text.find("header is corrupted") != std::string::npos ||
      text.find("' not found") != std::string::npos)
    throw Exception(store + ": " + OpenFailureReason(store));
  // A header cut short.
  if (text.find("ReadBuffer - Stream read error") != std::string::npos)
    throw Exception(store + ": " + OpenFailureReason(store));
  const std::string shortfall = ShortfallOf(store);
  // The engine opens a split storage that lacks a part for reading only.
  const bool readOnly = text.find("the storage can only be read") != std::string::npos;
  if (!shortfall.empty()) throw Exception(store + ": " + shortfall + (readOnly ? ": it can be read, not changed" : ""));
  if (text.find("beyond the end of the file") != std::string::npos)
    throw Exception(store + ": its page bookkeeping lies beyond the end of the file (it is cut short)");
  // The engine's own failures name the class that met them: the storage's
  // structures are damaged (check tells which).
  if (text.size() > 1 && text[0] == 'T' && std::isupper(static_cast<unsigned char>(text[1])) &&
      text.find(" - ") != std::string::npos)
    throw Exception(store + ": damaged: " + PlainMessage(Exception(text)) + " (pictavo check tells more)");
  throw;
}

void FinishInterruptedSwitch(const std::string& store) {
  switch (authoring::FinishPendingSwitch(store)) {
    case authoring::PendingSwitch::None: break;
    case authoring::PendingSwitch::Finished:
      std::cerr << "pictavo: note: " << store << ": finished its switch to a new copy, which an interrupted run left\n";
      break;
    case authoring::PendingSwitch::RolledBack:
      std::cerr << "pictavo: note: " << store << ": undid the start of a switch to a new copy, which an interrupted run "
                   "left\n";
      break;
  }
}

std::unique_ptr<TSingleFileSystem> OpenStorage(const StorageOptions& options, bool writable) {
  FinishInterruptedSwitch(options.Store);
  std::unique_ptr<TSingleFileSystem> fs;
  platform::OsClearLastError();
  try {
    const std::string password = StoragePassword(options.Store, options.PasswordFile);
    fs = std::make_unique<TSingleFileSystem>(options.Store, writable ? kReadWriteExclusive : kReadOnly, password);
  } catch (const Exception&) {
    RaiseOpenFailure(options.Store);
  }
  // Read, a storage that lacks a part gives what the parts that are there
  // hold; each read of what is lost names the part.
  if (writable) {
    const std::string shortfall = Shortfall(fs->Layout());
    if (!shortfall.empty()) throw Exception(options.Store + ": " + shortfall);
    // What an interrupted add left is cleared before this run adds its own.
    const LeftoverReport leftovers = RemoveLeftoverTemporaries(*fs);
    for (const std::string& name : leftovers.Removed)
      std::cerr << "pictavo: " << options.Store << ": removed " << QuotedName(ShownName("\\" + name))
                << ", a temporary entry that an interrupted add left\n";
    for (const std::string& kept : leftovers.Kept)
      std::cerr << "pictavo: " << options.Store << ": a temporary entry that an interrupted add left is kept: "
                << kept << "; check --repair removes it\n";
  }
  return fs;
}

void SaveWritten(TSingleFileSystem& fs) {
  platform::OsClearLastError();
  try {
    fs.Flush();
  } catch (const std::exception& e) {
    const std::string system = platform::OsLastError();
    throw Exception(fs.FileName + ": the changes may not have been saved to the disk: " +
                    (system.empty() ? PlainMessage(e) : system));
  }
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The last byte of a double-byte character may be 0x5C: the code page says
// whether it is a separator.
bool EndsWithSeparator(const std::string& path) { return StoredNames().EndsWithSeparator(path); }

bool IsRootPath(const std::string& path) { return path.empty() || (path.size() == 1 && IsSeparator(path[0])); }

std::string JoinStoragePath(const std::string& folder, const std::string& name) {
  if (IsRootPath(folder)) return "\\" + name;
  return TrimTrailingSeparator(folder) + "\\" + name;
}

std::string ParentPath(const std::string& path) {
  const std::string trimmed = TrimTrailingSeparator(path);
  const size_t at = StoredNames().FindLastSeparator(trimmed);
  if (at == std::string::npos || at == 0) return "\\";
  return trimmed.substr(0, at);
}

std::string LastName(const std::string& path) {
  const std::string trimmed = TrimTrailingSeparator(path);
  const size_t at = StoredNames().FindLastSeparator(trimmed);
  return at == std::string::npos ? trimmed : trimmed.substr(at + 1);
}

void RequireStoredDepth(int depth, const std::string& path) {
  if (depth > kMaxStoredDepth)
    throw Exception(ShownName(path) + ": folders nested deeper than " + std::to_string(kMaxStoredDepth) +
                    " (a damaged directory?): pictavo check tells more");
}

bool HasWildcard(const std::string& path) { return LastName(path).find_first_of("*?") != std::string::npos; }

std::vector<std::string> ExpandName(TSingleFileSystem& fs, const std::string& name) {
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
    if (matched.empty()) paths.push_back(name);
    paths.insert(paths.end(), matched.begin(), matched.end());
  }
  return paths;
}

int32_t FindEntry(TSingleFileSystem& fs, const std::string& path) {
  if (IsRootPath(path)) return kDirRoot;
  return fs.FindEntry(path);
}

void RequireFolder(TSingleFileSystem& fs, const std::string& path) {
  const int32_t n = FindEntry(fs, path);
  if (n == kDirRoot) return;
  if (n < 0) throw Exception(ShownName(path) + ": no such folder in the storage");
  if (!fs.EntryInfo(n).IsFolder()) throw Exception(ShownName(path) + ": is not a folder");
}

std::vector<std::string> EntryComponents(TSingleFileSystem& fs, int32_t entryNo) {
  std::vector<std::string> reversed;
  const int32_t count = fs.EntryCount();
  // Each step goes one folder up; more steps than entries means a cycle.
  for (int32_t n = entryNo, steps = 0; n != kDirRoot; ++steps) {
    if (n < 0 || n >= count || steps > count)
      throw Exception("the folders above entry " + std::to_string(entryNo) + " do not lead to the root");
    const EntryDetails entry = fs.EntryInfo(n);
    if (!IsSafeLocalName(entry.Name))
      throw Exception("the stored name " + QuotedName(ToLocalName(entry.Name)) + " is not a safe file name");
    reversed.push_back(entry.Name);
    n = entry.ParentNo;
  }
  return {reversed.rbegin(), reversed.rend()};
}

bool IsSafeLocalName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
#ifdef _WIN32
  if (name.find(':') != std::string::npos) return false;  // a drive or a stream
#endif
  // Separators by the code page: the second byte of a character may be 0x5C.
  return StoredNames().FindSeparator(name) == std::string::npos && name.find('\0') == std::string::npos;
}

std::map<std::string, bool> StorageFiles(TSingleFileSystem& fs, const std::string& store) {
  std::map<std::string, bool> files;
  const std::string first = FileKey(store, true);
  if (!first.empty()) files[first] = true;
  const StorageLayout layout = fs.Layout();
  for (size_t i = 0; i < layout.PartFiles.size(); ++i) {
    const std::string key = FileKey(layout.PartFiles[i], true);
    if (!key.empty()) files.emplace(key, i == 0);
  }
  return files;
}

}  // namespace pictavo::tool
