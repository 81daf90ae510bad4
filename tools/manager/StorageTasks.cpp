#include "tools/manager/StorageTasks.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "authoring/CompressionNames.h"
#include "authoring/Extraction.h"
#include "authoring/Failure.h"
#include "authoring/FileAdder.h"
#include "authoring/HostFiles.h"
#include "authoring/HostTree.h"
#include "authoring/PackAhead.h"
#include "authoring/RepairRule.h"
#include "authoring/StoredPaths.h"
#include "authoring/StoredTree.h"
#include "common/Error.h"
#include "storage/check/StorageCheck.h"
#include "storage/check/UnownedPages.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "storage/format/OpenMode.h"

namespace pictavo::manager {

namespace fsys = std::filesystem;

namespace {

using authoring::AddItem;
using authoring::Failure;
using authoring::Problem;

// Authoring's progress as the progress window's shared counters.
class TaskAdapter : public authoring::Progress {
public:
  explicit TaskAdapter(TaskProgress& progress) : FProgress(progress) {}
  void Current(const std::string& path) override { FProgress.SetCurrent(path.substr(1)); }
  void StartFile() override { FFileDone = 0; }
  void FileBytes(int64_t bytes) override {
    FProgress.Done += bytes - FFileDone;
    FFileDone = bytes;
  }
  void Advance(int64_t n) override { FProgress.Done += n; }
  bool Cancelled() override { return FProgress.Cancel; }
  int64_t FileDone() const { return FFileDone; }

private:
  TaskProgress& FProgress;
  int64_t FFileDone = 0;
};

// The manager's words for what authoring could not do; each line is shown
// after the name of the file it concerns.
std::string Words(const Failure& f) {
  switch (f.What) {
    case Problem::NotAFolder: return QuotedName(f.Subject) + " is a file, not a folder";
    case Problem::CannotCreateFolder:
      return QuotedName(f.Subject) + ": cannot create the folder (code " + std::to_string(f.Code) + ")";
    case Problem::FolderInTheWay: return "is a folder in the storage; a file cannot replace it";
    case Problem::CannotReplace: return "cannot replace the stored file: it is open or a folder";
    case Problem::WriteStopped:
      return "the storage refused the data (code " + std::to_string(f.Code) + "; is the disk full?)";
    case Problem::CannotReadHost: return "cannot read it";
    case Problem::HostChanged: return "changed while it was read; not added";
    case Problem::PlainSignature:
      return "cannot be stored uncompressed: it begins with the compressed-file signature; choose a compression";
    case Problem::UnsafeName: return QuotedName(f.Subject) + ": not a safe file name; not extracted";
    case Problem::BrokenParents: return "the folders above an entry do not lead to the root";
    case Problem::TargetIsStorage: return "not extracted: its target is the storage itself";
    case Problem::TargetIsPart: return "not extracted: its target is a part of the storage";
    case Problem::CannotDelete: return f.Subject.substr(1) + ": cannot delete it (is it open?)";
    case Problem::NotAdded: break;  // worded by its cause
    case Problem::ReplaceFailed:
      return "cannot replace the stored file: a directory page could not be written; the old version is kept";
    case Problem::TimeNotSet: return "is replaced, but its time could not be set";
  }
  return f.what();
}

std::string Words(const std::exception& e) {
  const auto* f = dynamic_cast<const Failure*>(&e);
  if (f != nullptr && f->What == Problem::NotAdded && f->Cause) {
    try {
      std::rethrow_exception(f->Cause);
    } catch (const std::exception& cause) {
      return Words(cause);
    }
  }
  return f != nullptr ? Words(*f) : e.what();
}

// What a walk of a host tree leaves out, as problems.
class TreeProblems : public authoring::TreeNotices {
public:
  explicit TreeProblems(Problems& problems) : FProblems(problems) {}
  void TooDeep(const fsys::path& folder) override {
    FProblems.push_back(folder.string() + ": not read: folders nested too deep (a link that leads back up?)");
  }
  void Unreadable(const fsys::path& folder, const std::error_code& error) override {
    FProblems.push_back(folder.string() + ": cannot read the folder: " + error.message());
  }
  void LinkSkipped(const fsys::path& link) override {
    FProblems.push_back(link.string() + ": skipped: a link to a folder is not followed");
  }
  void Refused(const fsys::path& entry) override {
    FProblems.push_back(entry.string() + ": skipped: the storage's code page cannot hold its name");
  }

private:
  Problems& FProblems;
};

// The stored base name of a host file; raises when it cannot be one.
std::string StoredBaseName(const std::string& host) {
  std::string base;
  switch (authoring::HostBaseName(host, base)) {
    case authoring::BaseNameProblem::None: return base;
    case authoring::BaseNameProblem::NoName: throw Exception(host + ": cannot take a stored name from it");
    case authoring::BaseNameProblem::Backslash:
      throw Exception(host + ": its name holds a backslash, a separator in a storage");
  }
  return base;
}

class Extractor {
public:
  Extractor(TSingleFileSystem& fs, const std::vector<std::string>& passwords, TaskProgress& progress,
            Problems& problems)
      : FFs(fs), FPasswords(passwords), FProgress(progress), FProblems(problems),
        FOwn(authoring::StorageFiles(fs, fs.FileName)) {}

  void Entry(const EntryDetails& e, const fsys::path& into) {
    if (FProgress.Cancel) return;
    if (!authoring::IsSafeLocalName(e.Name, FFs.NameCodePage())) {
      FProblems.push_back(Words(Failure(Problem::UnsafeName, e.Name)));
      return;
    }
    const fsys::path target = into / e.Name;
    if (e.IsFolder()) {
      std::error_code error;
      fsys::create_directories(target, error);
      if (error) {
        FProblems.push_back(target.string() + ": cannot create the folder: " + error.message());
        return;
      }
      for (const EntryDetails& child : FFs.FolderEntries(e.EntryNo)) Entry(child, target);
      return;
    }
    std::string path;
    try {
      path = FFs.EntryPath(e.EntryNo);
      File(path, e, target);
    } catch (const std::exception& error) {
      FProblems.push_back((path.empty() ? e.Name : path.substr(1)) + ": " + Words(error));
    }
  }

private:
  void File(const std::string& path, const EntryDetails& e, const fsys::path& target) {
    FProgress.SetCurrent(path.substr(1));
    authoring::CheckExtractTarget(FOwn, target);
    std::string password;
    if (e.HasPassword) {
      const auto fits = std::find_if(FPasswords.begin(), FPasswords.end(),
                                     [&](const std::string& p) { return FFs.CheckItemPassword(path, p); });
      if (fits == FPasswords.end()) throw Exception("wrong password, or none given", ErrorKind::WrongPassword);
      password = *fits;
    }
    TSFSFileStream stream(&FFs, path, kReadOnly, password);
    stream.Stream().SetThreads(0);
    authoring::ReplacementFile out(target);
    const int64_t size = stream.GetSize();
    std::vector<char> buffer(static_cast<size_t>(std::clamp<int64_t>(size, 0, 4 * 1024 * 1024)));
    for (int64_t done = 0; done < size;) {
      if (FProgress.Cancel) return;  // the replacement file is removed
      const int32_t n = stream.Read(buffer.data(), static_cast<int32_t>(std::min<int64_t>(size - done, buffer.size())));
      if (n <= 0) throw Exception("the stored file ends early", ErrorKind::CutShort);
      out.WriteAt(done, buffer.data(), static_cast<size_t>(n));
      done += n;
    }
    out.SetWriteTime(e.LastWriteTime);
    out.Commit();
    FProgress.Done += e.StoredSize;
  }

  TSingleFileSystem& FFs;
  const std::vector<std::string>& FPasswords;
  TaskProgress& FProgress;
  Problems& FProblems;
  authoring::OwnFiles FOwn;
};

int64_t StoredTotal(TSingleFileSystem& fs, const EntryDetails& e) {
  if (!e.IsFolder()) return e.StoredSize;
  int64_t total = 0;
  for (const EntryDetails& child : fs.FolderEntries(e.EntryNo)) total += StoredTotal(fs, child);
  return total;
}

void CollectProtected(TSingleFileSystem& fs, const EntryDetails& e, std::vector<std::string>& paths) {
  if (e.IsFolder()) {
    for (const EntryDetails& child : fs.FolderEntries(e.EntryNo)) CollectProtected(fs, child, paths);
  } else if (e.HasPassword) {
    paths.push_back(fs.EntryPath(e.EntryNo));
  }
}

}  // namespace

const char* CompressionName(int type) {
  const char* name = authoring::NameOfCompression(type);
  return name != nullptr ? name : "?";
}

// The manager opens its storages with the default Env: its code page splits
// their paths.
std::string JoinPath(const std::string& folder, const std::string& name) {
  return authoring::JoinStoragePath(folder, name, Env::Default().NameCodePage());
}

std::string EntryPath(TSingleFileSystem& fs, int32_t entryNo) { return fs.EntryPath(entryNo); }

std::vector<EntryRow> ListFolder(TSingleFileSystem& fs, int32_t folderNo) {
  std::vector<EntryRow> rows;
  const std::string folder = EntryPath(fs, folderNo);
  for (const EntryDetails& e : fs.FolderEntries(folderNo)) {
    EntryRow row;
    row.EntryNo = e.EntryNo;
    row.Name = e.Name;
    row.Folder = e.IsFolder();
    row.StoredSize = row.Folder ? StoredTotal(fs, e) : e.StoredSize;
    row.HasPassword = e.HasPassword;
    row.LastWriteTime = e.LastWriteTime;
    if (!row.Folder && !e.HasPassword) {
      try {
        TSFSFileStream stream(&fs, JoinPath(folder, e.Name), kReadOnly);
        row.Size = stream.GetSize();
        row.Compression = stream.Stream().CompressionType();
      } catch (const std::exception&) {
        // A damaged stored file keeps its row with what is unknown left out;
        // the check tells what is wrong with it.
      }
    }
    rows.push_back(row);
  }
  return rows;
}

void TaskProgress::SetCurrent(const std::string& text) {
  std::lock_guard<std::mutex> lock(FMutex);
  FCurrent = text;
}

std::string TaskProgress::Current() {
  std::lock_guard<std::mutex> lock(FMutex);
  return FCurrent;
}

Problems AddPaths(TSingleFileSystem& fs, const std::vector<std::string>& paths, const std::string& target,
                  uint8_t compression, const std::string& filePassword, TaskProgress& progress) {
  Problems problems;
  std::vector<AddItem> items;
  TreeProblems notices(problems);
  for (const std::string& p : paths) {
    try {
      const fsys::path path(p);
      std::error_code error;
      const std::string name = JoinPath(target, StoredBaseName(p));
      if (fsys::is_directory(path, error)) {
        authoring::PlanTree(
            path, name, items, [](const std::string& host) -> std::optional<std::string> { return StoredBaseName(host); },
            notices, fs.NameCodePage());
      } else if (fsys::is_regular_file(path, error)) {
        items.push_back({p, name, false, static_cast<int64_t>(fsys::file_size(path, error))});
      } else {
        problems.push_back(p + ": cannot read it: not a file or folder");
      }
    } catch (const std::exception& error) {
      problems.push_back(error.what());
    }
  }
  // The storage and its parts are never stored in themselves.
  const authoring::OwnFiles own = authoring::StorageFiles(fs, fs.FileName);
  std::erase_if(items, [&](const AddItem& item) {
    return !item.Folder && authoring::IsOwnFile(own, item.HostFile, true);
  });
  int64_t total = 0;
  std::vector<std::string> hostFiles;
  for (const AddItem& item : items) {
    total += item.Size;
    hostFiles.push_back(item.Folder ? std::string() : item.HostFile);
  }
  progress.Total = total;
  TaskAdapter adapter(progress);
  authoring::FileAdder adder(fs, compression, filePassword, adapter);
  authoring::PackAhead ahead(std::move(hostFiles), compression, compression == 0 ? 0 : authoring::kWholeWriteLimit, 0);
  for (size_t i = 0; i < items.size() && !progress.Cancel; ++i) {
    authoring::PackAhead::File packed = ahead.Take(i);
    const AddItem& item = items[i];
    progress.SetCurrent(item.StoredName.substr(1));
    try {
      if (item.Folder)
        authoring::MakeFolders(fs, item.StoredName);
      else if (!adder.Add(item, std::move(packed)))
        break;
    } catch (const std::exception& error) {
      problems.push_back(item.HostFile + ": " + Words(error));
      progress.Done += item.Size - adapter.FileDone();
    }
  }
  return problems;
}

bool FilePasswordFits(TSingleFileSystem& fs, const std::string& path, const std::string& password) {
  return !fs.FileExists(path) || fs.CheckItemPassword(path, password);
}

std::vector<std::string> ProtectedFiles(TSingleFileSystem& fs, const std::vector<int32_t>& entries) {
  std::vector<std::string> paths;
  for (int32_t n : entries) {
    if (n == kDirRoot) {
      for (const EntryDetails& e : fs.FolderEntries(kDirRoot)) CollectProtected(fs, e, paths);
    } else {
      CollectProtected(fs, fs.EntryInfo(n), paths);
    }
  }
  return paths;
}

Problems ExtractEntries(TSingleFileSystem& fs, const std::vector<int32_t>& entries, const std::string& folder,
                        const std::vector<std::string>& filePasswords, TaskProgress& progress) {
  Problems problems;
  std::vector<EntryDetails> chosen;
  for (int32_t n : entries) {
    if (n == kDirRoot) {
      for (const EntryDetails& e : fs.FolderEntries(kDirRoot)) chosen.push_back(e);
    } else {
      chosen.push_back(fs.EntryInfo(n));
    }
  }
  // Progress counts stored bytes: known at once from the directory.
  int64_t total = 0;
  for (const EntryDetails& e : chosen) total += StoredTotal(fs, e);
  progress.Total = total;
  Extractor extractor(fs, filePasswords, progress, problems);
  for (const EntryDetails& e : chosen) extractor.Entry(e, fsys::path(folder));
  return problems;
}

Problems DeleteEntries(TSingleFileSystem& fs, const std::vector<int32_t>& entries, TaskProgress& progress) {
  Problems problems;
  int64_t total = 0;
  for (int32_t n : entries) total += authoring::EntriesIn(fs, fs.EntryInfo(n));
  progress.Total = total;
  TaskAdapter adapter(progress);
  for (int32_t n : entries) {
    try {
      if (!authoring::DeleteTree(fs, fs.EntryPath(n), &adapter)) break;
    } catch (const std::exception& error) {
      problems.push_back(Words(error));
    }
  }
  return problems;
}

CheckReport CheckStorage(const std::string& fileName, const std::string& password, TaskProgress& progress) {
  StorageCheck check(fileName, kReadOnly, password);
  CheckSummary summary;
  progress.Total = 1000;
  const std::vector<std::string> found = check.Run(summary, "", [&](const std::string& stage, double fraction) {
    progress.SetCurrent(stage);
    progress.Done = static_cast<int64_t>(fraction * 1000);
  });
  CheckReport report;
  std::vector<std::string>& lines = report.Lines;
  lines.push_back(std::to_string(summary.Files) + " files, " + std::to_string(summary.Folders) + " folders, " +
                  std::to_string(summary.PagesInUse) + " pages in use, " + std::to_string(summary.Blocks) +
                  " compressed blocks checked");
  if (summary.FilesWithOwnPassword > 0)
    lines.push_back(std::to_string(summary.FilesWithOwnPassword) +
                    " files with their own password: their blocks were not checked");
  if (found.empty()) lines.push_back("No problems found.");
  else lines.push_back(std::to_string(found.size()) + " problems found:");
  lines.insert(lines.end(), found.begin(), found.end());
  report.Repairable = authoring::Repairable(found.size(), summary.UnownedProblems);
  if (report.Repairable) {
    report.UnownedPages = summary.UnownedPages;
    lines.push_back("");
    lines.push_back("These pages were left behind by an operation that was cut off; Repair gives them back.");
  } else if (summary.UnownedProblems > 0) {
    lines.push_back("");
    lines.push_back("Pages nothing owns are given back only when they are all the check finds.");
  }
  return report;
}

CheckReport RepairStorage(const std::string& fileName, const std::string& password,
                          const std::vector<int32_t>& unownedPages, TaskProgress& progress) {
  progress.SetCurrent("Freeing the pages nothing owns");
  {
    TSingleFileSystem fs(fileName, kReadWriteExclusive, password);
    FreeUnownedPages(fs, unownedPages);
  }
  const size_t freed = unownedPages.size();
  CheckReport report = CheckStorage(fileName, password, progress);
  report.Lines.insert(report.Lines.begin(),
                      "Freed " + std::to_string(freed) + (freed == 1 ? " page" : " pages") + " that nothing owned.");
  return report;
}

}  // namespace pictavo::manager
