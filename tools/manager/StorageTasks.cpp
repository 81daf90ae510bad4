#include "tools/manager/StorageTasks.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>

#include "common/Error.h"
#include "compression/block/BlockCompression.h"
#include "storage/check/StorageCheck.h"
#include "storage/check/UnownedPages.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "storage/filesystem/streams/SFSUserFileStream.h"
#include "storage/format/OpenMode.h"
#include "authoring/HostFiles.h"
#include "authoring/PackAhead.h"

namespace pictavo::manager {

namespace fsys = std::filesystem;

namespace {

// A file up to this size is read and packed whole, ahead of its turn; a
// larger one is written in pieces of whole blocks, so that a cancel can
// stop inside it.
constexpr int64_t kWholeLimit = 64 * 1024 * 1024;
// Folders nested deeper than this are taken for a loop that the link test
// cannot see (a junction) and are not walked further.
constexpr int kMaxDepth = 100;

struct AddItem {
  std::string HostFile;
  std::string StoredName;
  bool Folder = false;
  int64_t Size = 0;
};

std::string BaseName(const fsys::path& path) {
  fsys::path p = path;
  if (p.filename().empty() && p.has_parent_path()) p = p.parent_path();
  return p.filename().string();
}

void PlanTree(const fsys::path& folder, const std::string& stored, std::vector<AddItem>& items, Problems& problems,
              int depth) {
  items.push_back({folder.string(), stored, true});
  if (depth >= kMaxDepth) {
    problems.push_back(folder.string() + ": not read: folders nested too deep (a link that leads back up?)");
    return;
  }
  std::error_code error;
  std::vector<fsys::directory_entry> entries;
  for (fsys::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    entries.push_back(*it);
  if (error) {
    problems.push_back(folder.string() + ": cannot read the folder: " + error.message());
    return;
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });
  for (const auto& e : entries) {
    const std::string name = JoinPath(stored, BaseName(e.path()));
    const auto link = e.symlink_status(error);
    if (fsys::is_directory(link)) {
      PlanTree(e.path(), name, items, problems, depth + 1);
    } else if (fsys::is_symlink(link) && fsys::is_directory(e.status(error))) {
      problems.push_back(e.path().string() + ": skipped: a link to a folder is not followed");
    } else {
      const auto size = fsys::file_size(e.path(), error);
      items.push_back({e.path().string(), name, false, error ? 0 : static_cast<int64_t>(size)});
    }
  }
}

// Makes the folders of path that are missing, from the top down.
void MakeFolders(TSingleFileSystem& fs, const std::string& path) {
  for (size_t end = 1; end <= path.size(); ++end) {
    end = std::min(path.find('\\', end), path.size());
    const std::string prefix = path.substr(0, end);
    const int32_t n = fs.FindEntry(prefix);
    if (n < 0 && n != kDirRoot) {
      if (fs.CreateFolder(prefix) < 0)
        throw Exception(QuotedName(prefix) + ": cannot create the folder (code " + std::to_string(fs.LastError) + ")");
    } else if (n != kDirRoot && !fs.EntryInfo(n).IsFolder()) {
      throw Exception(QuotedName(prefix) + " is a file, not a folder");
    }
  }
}

std::string ParentOf(const std::string& path) {
  const size_t at = path.find_last_of('\\');
  return at == std::string::npos || at == 0 ? "\\" : path.substr(0, at);
}

class Adder {
public:
  Adder(TSingleFileSystem& fs, uint8_t type, std::string password, TaskProgress& progress)
      : FFs(fs), FType(type), FPassword(std::move(password)), FProgress(progress) {}

  // False when cancelled inside the file (nothing of it is left).
  bool Add(const AddItem& item, tool::PackAhead::File packed) {
    MakeFolders(FFs, ParentOf(item.StoredName));
    const int32_t existing = FFs.FindEntry(item.StoredName);
    if (existing >= 0 && FFs.EntryInfo(existing).IsFolder())
      throw Exception("is a folder in the storage; a file cannot replace it");
    const auto writeTime = tool::FileWriteTime(item.HostFile);
    const std::string temporary = TemporaryName(item.StoredName);
    bool whole = true;
    try {
      if (packed.Ready)
        WritePacked(temporary, std::move(packed));
      else
        whole = WriteFromFile(temporary, item);
      if (whole && !FFs.ReplaceFile(temporary, item.StoredName))
        throw Exception("cannot replace the stored file: it is open or a folder");
    } catch (...) {
      FFs.DeleteFile(temporary);
      throw;
    }
    if (!whole) {
      FFs.DeleteFile(temporary);
      return false;
    }
    if (writeTime) FFs.FileSetWriteTime(item.StoredName, *writeTime);
    return true;
  }

private:
  std::string TemporaryName(const std::string& target) {
    const std::string folder = ParentOf(target);
    for (;;) {
      const std::string name = JoinPath(folder, "~manager-new-" + std::to_string(++FCount) + ".tmp");
      if (!FFs.FileExists(name)) return name;
    }
  }

  Exception Stopped() const {
    return Exception("the storage refused the data (code " + std::to_string(FFs.LastError) + "; is the disk full?)");
  }

  void WritePacked(const std::string& temporary, tool::PackAhead::File packed) {
    if (packed.Error) std::rethrow_exception(packed.Error);
    TSFSFileStream stream(&FFs, temporary, kModeCreate, FPassword, "", "", FType);
    if (packed.Size == 0) return;
    const int32_t written =
        stream.Stream().WritePacked(packed.Data.get(), static_cast<int32_t>(packed.Size), std::move(packed.Blocks));
    if (written != packed.Size) throw Stopped();
    FProgress.Done += packed.Size;
  }

  // A file too large to pack ahead, or any file when storing plain.
  bool WriteFromFile(const std::string& temporary, const AddItem& item) {
    std::ifstream in(fsys::path(item.HostFile), std::ios::binary);
    if (!in) throw Exception("cannot read it");
    const int64_t total = item.Size;
    std::unique_ptr<TStream> stream;
    if (FType == 0) {
      char head[4] = {};
      in.read(head, 4);
      in.clear();
      in.seekg(0);
      if (total >= 128 && std::string(head, 4) == "AACS")
        throw Exception("cannot be stored uncompressed: it begins with the compressed-file signature; "
                        "choose a compression");
      stream = std::make_unique<TSFSUserFileStream>(&FFs, temporary, kModeCreate, FPassword);
    } else {
      auto compressed = std::make_unique<TSFSFileStream>(&FFs, temporary, kModeCreate, FPassword, "", "", FType);
      compressed->Stream().SetThreads(0);
      stream = std::move(compressed);
    }
    const int64_t block = FType == 0 ? kWholeLimit : BlockSizeForType(FType);
    const int64_t piece = std::max<int64_t>(block, 8 * 1024 * 1024 / block * block);
    std::vector<char> buffer(static_cast<size_t>(std::min(total, piece)));
    for (int64_t done = 0; done < total;) {
      if (FProgress.Cancel) return false;
      const int64_t n = std::min(total - done, piece);
      if (!in.read(buffer.data(), n)) throw Exception("cannot read it");
      if (stream->Write(buffer.data(), static_cast<int32_t>(n)) != n) throw Stopped();
      done += n;
      FProgress.Done += n;
    }
    return true;
  }

  TSingleFileSystem& FFs;
  uint8_t FType;
  std::string FPassword;
  TaskProgress& FProgress;
  int FCount = 0;
};

class Extractor {
public:
  Extractor(TSingleFileSystem& fs, const std::vector<std::string>& passwords, TaskProgress& progress,
            Problems& problems)
      : FFs(fs), FPasswords(passwords), FProgress(progress), FProblems(problems) {}

  void Entry(const EntryDetails& e, const fsys::path& into) {
    if (FProgress.Cancel) return;
    if (e.Name.empty() || e.Name == "." || e.Name == ".." || e.Name.find_first_of("\\/:") != std::string::npos) {
      FProblems.push_back(QuotedName(e.Name) + ": not a safe file name; not extracted");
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
    const std::string path = EntryPath(FFs, e.EntryNo);
    try {
      File(path, e, target);
    } catch (const std::exception& error) {
      FProblems.push_back(path.substr(1) + ": " + error.what());
    }
  }

private:
  void File(const std::string& path, const EntryDetails& e, const fsys::path& target) {
    FProgress.SetCurrent(path.substr(1));
    std::string password;
    if (e.HasPassword) {
      const auto fits = std::find_if(FPasswords.begin(), FPasswords.end(),
                                     [&](const std::string& p) { return FilePasswordFits(FFs, path, p); });
      if (fits == FPasswords.end()) throw Exception("wrong password, or none given");
      password = *fits;
    }
    TSFSFileStream stream(&FFs, path, kReadOnly, password);
    stream.Stream().SetThreads(0);
    tool::ReplacementFile out(target);
    const int64_t size = stream.GetSize();
    std::vector<char> buffer(static_cast<size_t>(std::clamp<int64_t>(size, 0, 4 * 1024 * 1024)));
    for (int64_t done = 0; done < size;) {
      if (FProgress.Cancel) return;  // the replacement file is removed
      const int32_t n = stream.Read(buffer.data(), static_cast<int32_t>(std::min<int64_t>(size - done, buffer.size())));
      if (n <= 0) throw Exception("the stored file ends early");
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
    paths.push_back(EntryPath(fs, e.EntryNo));
  }
}

// Puts a storage's password event back however the caller leaves.
class PasswordEventSwap {
public:
  PasswordEventSwap(TSingleFileSystem& fs, TSingleFileSystem::TPasswordEvent event)
      : FFs(fs), FSaved(std::exchange(fs.OnPassword, std::move(event))) {}
  ~PasswordEventSwap() { FFs.OnPassword = std::move(FSaved); }
  PasswordEventSwap(const PasswordEventSwap&) = delete;
  PasswordEventSwap& operator=(const PasswordEventSwap&) = delete;

private:
  TSingleFileSystem& FFs;
  TSingleFileSystem::TPasswordEvent FSaved;
};

int64_t EntriesIn(TSingleFileSystem& fs, const EntryDetails& e) {
  int64_t count = 1;
  if (e.IsFolder())
    for (const EntryDetails& child : fs.FolderEntries(e.EntryNo)) count += EntriesIn(fs, child);
  return count;
}

// False when cancelled.
bool DeleteEntry(TSingleFileSystem& fs, const EntryDetails& e, TaskProgress& progress) {
  if (e.IsFolder())
    for (const EntryDetails& child : fs.FolderEntries(e.EntryNo))
      if (!DeleteEntry(fs, child, progress)) return false;
  if (progress.Cancel) return false;
  const std::string path = EntryPath(fs, e.EntryNo);
  progress.SetCurrent(path.substr(1));
  if (!fs.DeleteFile(path)) throw Exception(path.substr(1) + ": cannot delete it (is it open?)");
  ++progress.Done;
  return true;
}

}  // namespace

const char* CompressionName(int type) {
  static const char* const kNames[] = {"store", "zlib-fast", "zlib", "ppmd", "ppmd-max",
                                       "zlib-max", "ppmd-fast", "bzip2-fast", "bzip2", "bzip2-max"};
  return type >= 0 && type < 10 ? kNames[type] : "?";
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == "\\") return "\\" + name;
  return folder + "\\" + name;
}

std::string EntryPath(TSingleFileSystem& fs, int32_t entryNo) {
  std::vector<std::string> names;
  const int32_t count = fs.EntryCount();
  for (int32_t n = entryNo, steps = 0; n != kDirRoot; ++steps) {
    if (n < 0 || n >= count || steps > count) throw Exception("the folders above an entry do not lead to the root");
    const EntryDetails e = fs.EntryInfo(n);
    names.push_back(e.Name);
    n = e.ParentNo;
  }
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += "\\" + *it;
  return path.empty() ? "\\" : path;
}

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
  for (const std::string& p : paths) {
    const fsys::path path(p);
    std::error_code error;
    const std::string name = JoinPath(target, BaseName(path));
    if (fsys::is_directory(path, error)) {
      PlanTree(path, name, items, problems, 0);
    } else if (fsys::is_regular_file(path, error)) {
      items.push_back({p, name, false, static_cast<int64_t>(fsys::file_size(path, error))});
    } else {
      problems.push_back(p + ": cannot read it: not a file or folder");
    }
  }
  // The storage is never stored in itself.
  const std::string own = tool::FileKey(fs.FileName, true);
  std::erase_if(items, [&](const AddItem& item) { return !item.Folder && tool::FileKey(item.HostFile, true) == own; });
  int64_t total = 0;
  std::vector<std::string> hostFiles;
  for (const AddItem& item : items) {
    total += item.Size;
    hostFiles.push_back(item.Folder ? std::string() : item.HostFile);
  }
  progress.Total = total;
  Adder adder(fs, compression, filePassword, progress);
  tool::PackAhead ahead(std::move(hostFiles), compression, compression == 0 ? 0 : kWholeLimit, 0);
  for (size_t i = 0; i < items.size() && !progress.Cancel; ++i) {
    tool::PackAhead::File packed = ahead.Take(i);
    const AddItem& item = items[i];
    progress.SetCurrent(item.StoredName.substr(1));
    try {
      if (item.Folder)
        MakeFolders(fs, item.StoredName);
      else if (!adder.Add(item, std::move(packed)))
        break;
    } catch (const std::exception& error) {
      problems.push_back(item.HostFile + ": " + error.what());
      progress.Done += item.Size;
    }
  }
  return problems;
}

bool FilePasswordFits(TSingleFileSystem& fs, const std::string& path, const std::string& password) {
  // The file system asks for the password again, through this event, only
  // when the one given is not the file's.
  bool asked = false;
  int32_t handle = -1;
  {
    PasswordEventSwap swap(fs, [&asked](TSingleFileSystem&, const std::string&, std::string&, bool& cancel) {
      asked = true;
      cancel = true;
    });
    handle = fs.FileOpen(path, kReadOnly, password);
  }
  if (handle >= 0) fs.FileClose(handle);
  return !asked;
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
  for (int32_t n : entries) total += EntriesIn(fs, fs.EntryInfo(n));
  progress.Total = total;
  for (int32_t n : entries) {
    try {
      if (!DeleteEntry(fs, fs.EntryInfo(n), progress)) break;
    } catch (const std::exception& error) {
      problems.push_back(error.what());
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
  report.Repairable = !found.empty() && summary.UnownedProblems == found.size();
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
