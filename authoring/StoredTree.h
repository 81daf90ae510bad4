// The storage's tree as the front ends walk and change it: entries by path,
// an entry's path from the root, folders made with their parents, a folder
// deleted with everything in it, a stored file's password tried. Failures
// are raised as authoring::Failure (Failure.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/Progress.h"
#include "storage/filesystem/SingleFileSystem.h"

namespace pictavo::authoring {

// The entry number of a path, kDirRoot for the root, or a negative code.
int32_t FindEntry(TSingleFileSystem& fs, const std::string& path);

// The components of an entry's path from the root, each a safe local name;
// raises UnsafeName or BrokenParents.
std::vector<std::string> EntryComponents(TSingleFileSystem& fs, int32_t entryNo);

// Makes the folders of a normal path ("\a\b") that do not exist yet; raises
// NotAFolder or CannotCreateFolder (Subject: the prefix without its leading
// separator).
void MakeFolders(TSingleFileSystem& fs, const std::string& path);

// Deletes an entry and what a folder holds, its contents first; progress
// gets each path and one step for each entry, and a cancel stops between
// two entries. False when cancelled; raises CannotDelete.
bool DeleteTree(TSingleFileSystem& fs, const std::string& path, Progress* progress = nullptr);
// The entries that DeleteTree(path) deletes.
int64_t EntriesIn(TSingleFileSystem& fs, const EntryDetails& e);

}  // namespace pictavo::authoring
