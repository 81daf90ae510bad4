// Opening a storage for one command, and the path work that commands share.
// Paths inside a storage use backslash or slash as separators; a path that is
// empty or one separator names the root folder. The engine resolves names;
// this unit adds what a tool must check before it changes anything: that a
// parent is a folder, that a folder is empty, that a name read from the
// storage is safe to use as a file name on this machine.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "authoring/Extraction.h"
#include "authoring/HostFiles.h"
#include "authoring/StoredPaths.h"
#include "authoring/StoredTree.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "tools/pictavo/Options.h"
#include "tools/pictavo/StoredNames.h"

namespace pictavo::tool {

// The Env this run makes, opens and checks its storages with: the system's,
// with the code page --code-page chose (StoredNames.h).
inline Env& ToolEnv() { return Env::Default(); }

// The path and tree work of both front ends (authoring/); paths split by the
// code page of this run's stored names.
using authoring::EntryComponents;
using authoring::FileKey;
using authoring::FileWriteTime;
using authoring::FindEntry;
using authoring::IsRootPath;
using authoring::IsSeparator;
using authoring::RenameOver;
using authoring::StorageFiles;

inline bool EndsWithSeparator(const std::string& path) { return authoring::EndsWithSeparator(path, StoredNames()); }
inline std::string TrimTrailingSeparator(std::string path) {
  return authoring::TrimTrailingSeparator(std::move(path), StoredNames());
}
inline std::string JoinStoragePath(const std::string& folder, const std::string& name) {
  return authoring::JoinStoragePath(folder, name, StoredNames());
}
inline std::string ParentPath(const std::string& path) { return authoring::ParentPath(path, StoredNames()); }
inline std::string LastName(const std::string& path) { return authoring::LastName(path, StoredNames()); }
inline bool IsSafeLocalName(const std::string& name) { return authoring::IsSafeLocalName(name, StoredNames()); }

// Carries out what a killed run left half done on the storage before anything
// opens it: a switch to a new copy is finished or rolled back (a note on
// standard error says which). Raises when the storage is being switched by
// another process, or when the switch cannot be carried out.
void FinishInterruptedSwitch(const std::string& store);

// Opens the storage for one command, after FinishInterruptedSwitch. A storage that cannot be opened is
// reported in plain words: a wrong password, the system's reason (no
// permission, in use by another process), a file that is no storage or only
// a later part of one, a missing part, a storage cut short.
// known: the password, read already (a second open of the same storage
// in one run must not read a password file, or standard input, again).
std::unique_ptr<TSingleFileSystem> OpenStorage(const StorageOptions& options, bool writable,
                                               const std::string* known = nullptr);

// Called while an exception from opening the storage is handled: raises it
// again in plain words ("STORE: reason"), or as it was when it is no open
// failure.
[[noreturn]] void RaiseOpenFailure(const std::string& store);

// Puts what a writing command wrote on the disk before it reports success;
// a failure is raised in plain words ("STORE: ... not saved: reason").
void SaveWritten(TSingleFileSystem& fs);

// Raises unless the path names the root or an existing folder.
void RequireFolder(TSingleFileSystem& fs, const std::string& path);

// Folders nested deeper than this in a storage are taken for a damaged
// directory: the walks that descend the tree (list -r, compact) stop there
// with an error instead of running out of stack.
constexpr int kMaxStoredDepth = 1000;
// Raises the error for a walk that went deeper than kMaxStoredDepth.
void RequireStoredDepth(int depth, const std::string& path);

// Whether the last component of a path holds a wildcard (* or ?).
bool HasWildcard(const std::string& path);
// The stored paths a name from the command line stands for: the name itself
// when an entry has it or it names the root; else, when its last component
// holds a wildcard, the entries of its folder that it matches, by the
// directory's own rules (TSingleFileSystem::Matching), in search order.
// Empty when a pattern matches nothing.
std::vector<std::string> ExpandName(TSingleFileSystem& fs, const std::string& name);
// Every name expanded, in order; a pattern that matches nothing stays as it
// is, for the command to name as a failure.
std::vector<std::string> ExpandNames(TSingleFileSystem& fs, const std::vector<std::string>& names);


}  // namespace pictavo::tool
