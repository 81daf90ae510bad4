/*
 * Puts the storage engine's entry numbers, result codes and exceptions into the terms the front
 * ends work with, raising Failure where the engine reports trouble. The root has a number of its
 * own, kDirRoot, so path lookups and folder creation treat it apart from ordinary entries.
 * PlanUpdate counts a tree with EntriesIn, and RunUpdate later removes it with DeleteTree.
 */
#include "authoring/StoredTree.h"

#include "authoring/Failure.h"
#include "authoring/StoredPaths.h"

namespace pictavo::authoring {

int32_t FindEntry(TSingleFileSystem& fs, const std::string& path) {
  if (IsRootPath(path)) return kDirRoot;
  return fs.FindEntry(path);
}

std::vector<std::string> EntryComponents(TSingleFileSystem& fs, int32_t entryNo) {
  std::string path;
  try {
    // This comes before the walk below, so an exception over the entry's parents becomes
    // BrokenParents before the loop follows any ParentNo.
    path = fs.EntryPath(entryNo);
  } catch (const Exception&) {
    throw Failure(Problem::BrokenParents, std::to_string(entryNo), 0, 0, ErrorKind::Damaged);
  }
  std::vector<std::string> names;
  if (path.size() <= 1) return names;
  // Split at the separators EntryPath put between the stored names; a name
  // that holds one itself is unsafe and found below by its entry.
  for (int32_t n = entryNo; n != kDirRoot;) {
    const EntryDetails e = fs.EntryInfo(n);
    if (!IsSafeLocalName(e.Name, fs.NameCodePage())) throw Failure(Problem::UnsafeName, e.Name);
    names.insert(names.begin(), e.Name);
    n = e.ParentNo;
  }
  return names;
}

void MakeFolders(TSingleFileSystem& fs, const std::string& path) {
  if (IsRootPath(path)) return;
  std::string reached;
  const int32_t n = fs.CreateFolders(path, reached);
  if (n >= 0 || n == kDirRoot) return;
  const std::string shown = reached.substr(1);
  if (n == ResultCode(DirResult::NotInFolder)) throw Failure(Problem::NotAFolder, shown);
  Failure failure(Problem::CannotCreateFolder, shown, fs.LastError);
  failure.Reason = fs.Environment().LastFileError();
  throw failure;
}

bool DeleteTree(TSingleFileSystem& fs, const std::string& path, Progress* progress) {
  bool first = true;
  std::string failed;
  // A step is counted when the next entry is announced, and the last one after a full return.
  // Three entries give Advance on the second and third call and once at the end; an entry that
  // fails is not counted.
  const bool done = fs.DeleteTree(
      path,
      [&](const std::string& entry) {
        if (progress == nullptr) return true;
        if (!first) progress->Advance(1);
        first = false;
        if (progress->Cancelled()) return false;
        progress->Current(entry);
        return true;
      },
      failed);
  if (!failed.empty()) throw Failure(Problem::CannotDelete, failed);
  if (done && progress != nullptr) progress->Advance(1);
  return done;
}

int64_t EntriesIn(TSingleFileSystem& fs, const EntryDetails& e) {
  int64_t count = 1;
  if (e.IsFolder())
    for (const EntryDetails& child : fs.FolderEntries(e.EntryNo)) count += EntriesIn(fs, child);
  return count;
}

}  // namespace pictavo::authoring
