#include "authoring/Update.h"

#include <filesystem>
#include <set>

#include "authoring/HostFiles.h"
#include "authoring/StoredPaths.h"
#include "authoring/StoredTree.h"
#include "storage/check/Leftovers.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "storage/format/OpenMode.h"

namespace pictavo::authoring {

int64_t UpdatePlan::Count(UpdateAction action) const {
  int64_t n = 0;
  for (const UpdateStep& step : Steps)
    if (step.Action == action) ++n;
  return n;
}

bool UpdatePlan::HasWork() const {
  for (const UpdateStep& step : Steps)
    switch (step.Action) {
      case UpdateAction::Add:
      case UpdateAction::Replace:
      case UpdateAction::NewFolder:
      case UpdateAction::Remove: return true;
      default: break;
    }
  return false;
}

int64_t UpdatePlan::Bytes() const {
  int64_t bytes = 0;
  for (const UpdateStep& step : Steps)
    if (step.Action == UpdateAction::Add || step.Action == UpdateAction::Replace) bytes += step.Item.Size;
  return bytes;
}

std::optional<std::optional<int64_t>> SizeMemo::Find(const EntryDetails& e) const {
  const auto it = FSeen.find(e.EntryNo);
  if (it == FSeen.end()) return std::nullopt;
  const Seen& seen = it->second;
  // A replacement in between gives the entry another record: its times and
  // stored size come from the new version.
  if (seen.WriteTime != e.LastWriteTime || seen.CreationTime != e.CreationTime || seen.StoredSize != e.StoredSize)
    return std::nullopt;
  return seen.Size;
}

void SizeMemo::Keep(const EntryDetails& e, std::optional<int64_t> size) {
  FSeen[e.EntryNo] = {e.LastWriteTime, e.CreationTime, e.StoredSize, size};
}

namespace {

// The stored file's own size (its header's, when it is compressed); nothing
// when it cannot be read.
std::optional<int64_t> StoredFileSize(TSingleFileSystem& fs, const std::string& path, const std::string& password) {
  try {
    TSFSFileStream stream(&fs, path, kReadOnly, password);
    return stream.GetSize();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

UpdateAction Compare(TSingleFileSystem& fs, int32_t entryNo, const AddItem& item, const UpdateOptions& options,
                     SizeMemo* memo) {
  const EntryDetails e = fs.EntryInfo(entryNo);
  if (e.IsFolder()) return UpdateAction::Replace;  // refused when it runs: a folder is in the way
  const std::filesystem::path host = HostPath(item.HostFile);
  const std::optional<uint64_t> hostTime = FileWriteTime(host);
  std::error_code error;
  const auto hostSize = std::filesystem::file_size(host, error);
  // A host file that cannot be looked at is tried, and named when it fails.
  if (!hostTime || error || *hostTime != e.LastWriteTime) return UpdateAction::Replace;
  const bool ownKey = e.HasPassword && !options.FilePassword.empty() &&
                      fs.CheckItemPassword(item.StoredName, options.FilePassword);
  // Without its password a protected file's size is not known: the time
  // alone speaks for it.
  if (e.HasPassword && !ownKey) return UpdateAction::Unchanged;
  std::optional<std::optional<int64_t>> known = memo != nullptr ? memo->Find(e) : std::nullopt;
  if (!known) {
    known = StoredFileSize(fs, item.StoredName, ownKey ? options.FilePassword : std::string());
    if (memo != nullptr) memo->Keep(e, *known);
  }
  // A stored file that cannot be read is damaged: the host's copy takes its
  // place.
  if (!*known || **known != static_cast<int64_t>(hostSize)) return UpdateAction::Replace;
  return UpdateAction::Unchanged;
}

}  // namespace

UpdatePlan PlanUpdate(TSingleFileSystem& fs, const std::vector<AddItem>& items, const UpdateOptions& options,
                      SizeMemo* memo) {
  UpdatePlan plan;
  std::set<int32_t> present;  // the stored entries the host tree has
  std::vector<std::pair<std::string, int32_t>> whole;  // stored folders whose host folder was read whole
  std::set<int32_t> wholeSeen;
  for (const AddItem& item : items) {
    UpdateStep step;
    step.Item = item;
    const int32_t n = item.Refused || item.StoredName.empty() ? ResultCode(DirResult::BadPath)
                                                               : FindEntry(fs, item.StoredName);
    if (n >= 0) present.insert(n);
    if (item.Refused || (!item.Folder && options.LeaveOut && options.LeaveOut(item))) {
      step.Action = UpdateAction::Skip;
    } else if (item.Folder) {
      const bool folder = n == kDirRoot || (n >= 0 && fs.EntryInfo(n).IsFolder());
      // A file in the folder's place is refused when the folder is made.
      step.Action = folder ? UpdateAction::Folder : UpdateAction::NewFolder;
      if (folder && !item.HostFile.empty() && wholeSeen.insert(n).second)
        whole.emplace_back(IsRootPath(item.StoredName) ? "\\" : item.StoredName, n);
    } else {
      step.Action = n < 0 ? UpdateAction::Add : Compare(fs, n, item, options, memo);
    }
    plan.Steps.push_back(std::move(step));
  }
  const CodePage& names = fs.NameCodePage();
  for (const auto& [path, folderNo] : whole) {
    for (const EntryDetails& child : fs.FolderEntries(folderNo)) {
      if (present.count(child.EntryNo) != 0) continue;
      // What an interrupted add left is no file of the author's.
      if (!child.IsFolder() && IsTemporaryEntryName(child.Name)) continue;
      UpdateStep step;
      step.Action = options.DeleteMissing ? UpdateAction::Remove : UpdateAction::Keep;
      step.Item.StoredName = JoinStoragePath(path, child.Name, names);
      step.Item.Folder = child.IsFolder();
      step.Entries = EntriesIn(fs, child);
      plan.Steps.push_back(std::move(step));
    }
  }
  return plan;
}

std::vector<std::string> UpdateFiles(const UpdatePlan& plan) {
  std::vector<std::string> files;
  for (const UpdateStep& step : plan.Steps) {
    const bool writes = step.Action == UpdateAction::Add || step.Action == UpdateAction::Replace;
    files.push_back(writes && !step.Item.FromInput ? step.Item.HostFile : std::string());
  }
  return files;
}

namespace {

// The removal of one entry's tree, counted entry by entry; its cancel is
// the refresh's.
class RemovalCount : public Progress {
public:
  explicit RemovalCount(Progress& outer) : FOuter(outer) {}
  void Current(const std::string& path) override { FOuter.Current(path); }
  void Advance(int64_t n) override { Removed += n; }
  bool Cancelled() override { return FOuter.Cancelled(); }
  int64_t Removed = 0;

private:
  Progress& FOuter;
};

// A folder the storage had keeps its time unless the host folder's differs.
void FollowFolderTime(TSingleFileSystem& fs, FileAdder& adder, const AddItem& folder) {
  if (folder.HostFile.empty() || IsRootPath(folder.StoredName)) return;
  const std::optional<uint64_t> time = FileWriteTime(HostPath(folder.HostFile));
  EntryDetails e;
  if (!time || (fs.FileInfo(folder.StoredName, e) && e.LastWriteTime == *time)) return;
  adder.KeepFolderTime(folder);
}

}  // namespace

UpdateReport RunUpdate(TSingleFileSystem& fs, const UpdatePlan& plan, FileAdder& adder, UpdateProgress& progress,
                       const std::function<PackAhead::File(size_t step)>& files) {
  UpdateReport report;
  // Folder times are written only by a refresh that writes anyway: one that
  // finds nothing changed leaves the storage's bytes as they are.
  const bool writing = plan.HasWork();
  for (size_t i = 0; i < plan.Steps.size() && !report.Cancelled; ++i) {
    const UpdateStep& step = plan.Steps[i];
    PackAhead::File packed = files ? files(i) : PackAhead::File{};
    if (progress.Cancelled()) {
      report.Cancelled = true;
      break;
    }
    RemovalCount removal(progress);
    try {
      switch (step.Action) {
        case UpdateAction::Skip: break;
        case UpdateAction::Unchanged: ++report.Unchanged; break;
        case UpdateAction::Keep: report.Kept += step.Entries; break;
        case UpdateAction::Folder:
          if (writing) FollowFolderTime(fs, adder, step.Item);
          break;
        case UpdateAction::NewFolder:
          progress.Current(step.Item.StoredName);
          MakeFolders(fs, step.Item.StoredName);
          adder.KeepFolderTime(step.Item);
          break;
        case UpdateAction::Add:
        case UpdateAction::Replace:
          progress.Current(step.Item.StoredName);
          if (!adder.Add(step.Item, std::move(packed))) {
            report.Cancelled = true;
            continue;
          }
          ++(step.Action == UpdateAction::Add ? report.Added : report.Replaced);
          break;
        case UpdateAction::Remove: {
          const bool done = DeleteTree(fs, step.Item.StoredName, &removal);
          report.Removed += removal.Removed;
          if (!done) {
            report.Cancelled = true;
            continue;
          }
          break;
        }
      }
    } catch (const Failure& f) {
      report.Removed += removal.Removed;
      // An open entry that cannot be removed is that entry's alone too.
      if (!OnlyThisInput(f) && f.What != Problem::CannotDelete) throw;
      ++report.Failed;
      progress.Finished(step, &f);
      continue;
    }
    progress.Finished(step, nullptr);
  }
  return report;
}

}  // namespace pictavo::authoring
