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
#include <vector>

#include "authoring/Extraction.h"
#include "authoring/HostFiles.h"
#include "authoring/StoredPaths.h"
#include "authoring/StoredTree.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "tools/pictavo/Options.h"

namespace pictavo::tool {

// The path and tree work of both front ends (authoring/).
using authoring::EndsWithSeparator;
using authoring::EntryComponents;
using authoring::FileKey;
using authoring::FileWriteTime;
using authoring::FindEntry;
using authoring::IsRootPath;
using authoring::IsSafeLocalName;
using authoring::IsSeparator;
using authoring::JoinStoragePath;
using authoring::LastName;
using authoring::ParentPath;
using authoring::RenameOver;
using authoring::StorageFiles;


// Opens the storage for one command. A storage that cannot be opened is
// reported in plain words: a wrong password, the system's reason (no
// permission, in use by another process), a file that is no storage or only
// a later part of one, a missing part, a storage cut short.
std::unique_ptr<TSingleFileSystem> OpenStorage(const StorageOptions& options, bool writable);

// Called while an exception from opening the storage is handled: raises it
// again in plain words ("STORE: reason"), or as it was when it is no open
// failure.
[[noreturn]] void RaiseOpenFailure(const std::string& store);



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
