#include "authoring/Move.h"

#include "authoring/StoredPaths.h"
#include "authoring/StoredTree.h"
#include "storage/engine/directory/TDIRItem.h"

namespace pictavo::authoring {

namespace {
std::string DefaultText(MoveProblem what, const std::string& subject, const std::string& other) {
  switch (what) {
    case MoveProblem::NoSource: return subject + ": no such file or folder in the storage";
    case MoveProblem::RootSource: return "the root folder cannot be moved";
    case MoveProblem::NoFolder: return subject + ": no such folder in the storage";
    case MoveProblem::NotAFolder: return subject + ": is not a folder";
    case MoveProblem::NameTaken: return subject + ": already exists in the storage";
    case MoveProblem::IntoItself: return subject + ": cannot be moved into itself (" + other + ")";
    case MoveProblem::BadName: return subject + ": not a name an entry can have";
    case MoveProblem::Refused: return subject + ": cannot be moved";
  }
  return subject;
}

// The folder an existing path names: kDirRoot, a folder's entry number, or
// a negative code when it names none (then isFile tells whether it is a file).
int32_t FolderOf(TSingleFileSystem& fs, const std::string& path, bool& isFile) {
  isFile = false;
  const int32_t n = FindEntry(fs, path);
  if (n >= 0 && !fs.EntryInfo(n).IsFolder()) {
    isFile = true;
    return ResultCode(DirResult::NotInFolder);
  }
  return n;
}
}  // namespace

MoveFailure::MoveFailure(MoveProblem what, std::string subject, std::string other)
    : Exception(DefaultText(what, subject, other), ErrorKind::Other), What(what), Subject(std::move(subject)),
      Other(std::move(other)) {}

std::vector<MoveStep> PlanMove(TSingleFileSystem& fs, const std::vector<std::string>& sources,
                               const std::string& dest) {
  const CodePage& names = fs.NameCodePage();
  const std::string folder = TrimTrailingSeparator(dest, names);
  bool isFile = false;
  const int32_t d = FolderOf(fs, folder, isFile);
  const bool destFolder = d >= kDirRoot;
  // "move a A": the destination is the source itself in another spelling, a
  // rename of that one entry, also when it is a folder.
  const bool renameOfItself =
      sources.size() == 1 && d >= 0 && !EndsWithSeparator(dest, names) && FindEntry(fs, sources[0]) == d;
  const bool into = destFolder && !renameOfItself;
  // Several sources, or a destination written as a folder ("dest/"), go into
  // a folder that must exist.
  if (!into && (sources.size() > 1 || EndsWithSeparator(dest, names)))
    throw MoveFailure(isFile ? MoveProblem::NotAFolder : MoveProblem::NoFolder, folder);
  std::vector<MoveStep> steps;
  for (const std::string& source : sources)
    steps.push_back({source, into ? JoinStoragePath(folder, LastName(source, names), names) : folder});
  return steps;
}

void MoveEntry(TSingleFileSystem& fs, const MoveStep& step) {
  const CodePage& names = fs.NameCodePage();
  const std::string source = TrimTrailingSeparator(step.Source, names);
  const int32_t n = FindEntry(fs, source);
  if (n == kDirRoot) throw MoveFailure(MoveProblem::RootSource, source);
  if (n < 0) throw MoveFailure(MoveProblem::NoSource, source);
  const std::string target = TrimTrailingSeparator(step.Target, names);
  const std::string name = LastName(target, names);
  if (IsRootPath(target) || !IsSafeLocalName(name, names) || name.size() > TDIRItem::kMaxNameLength)
    throw MoveFailure(MoveProblem::BadName, target);
  const std::string folder = ParentPath(target, names);
  bool isFile = false;
  const int32_t parent = FolderOf(fs, folder, isFile);
  if (parent < kDirRoot) throw MoveFailure(isFile ? MoveProblem::NotAFolder : MoveProblem::NoFolder, folder);
  // Up from the new folder to the root: meeting the source means a folder
  // would hold itself. (More steps than entries: a damaged directory, which
  // MoveEntry of the file system refuses.)
  for (int32_t f = parent, steps = 0; f >= 0 && steps <= fs.EntryCount(); f = fs.EntryInfo(f).ParentNo, ++steps)
    if (f == n) throw MoveFailure(MoveProblem::IntoItself, source, target);
  const int32_t taken = FindEntry(fs, target);
  if (taken >= 0 && taken != n) throw MoveFailure(MoveProblem::NameTaken, target);
  if (!fs.MoveEntry(n, parent, name)) throw MoveFailure(MoveProblem::Refused, source);
}

}  // namespace pictavo::authoring
