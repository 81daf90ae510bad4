/*
 * Does the manager's work on a storage and turns what goes wrong into lines of text for the
 * author. The add, the extraction and the deletion first work out their totals, then advance a
 * shared TaskProgress while its Cancel flag can stop them; a failure with one item becomes a
 * problem line and the work goes on with the next. An add plans its whole list of items before it
 * writes the first. An extraction walks the entries on the calling thread and feeds a pipeline,
 * whose failures are gathered once it has finished. A repair checks, frees and checks again,
 * closing the storage between these steps.
 */
#include "tools/manager/StorageTasks.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "authoring/CompressionNames.h"
#include "authoring/ExtractPipeline.h"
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
#include "storage/check/Leftovers.h"
#include "storage/check/StorageCheck.h"
#include "storage/check/StorageRepair.h"
#include "storage/check/UnownedPages.h"
#include "storage/filesystem/streams/SFSAdvancedFileStream.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "storage/format/OpenMode.h"
#include "tools/manager/Feedback.h"
#include "tools/manager/WideText.h"

namespace pictavo::manager {

namespace fsys = std::filesystem;

namespace {

using authoring::AddItem;
using authoring::Failure;
using authoring::Problem;

// Authoring's progress as the progress window's shared counters.
class TaskAdapter : public authoring::Progress {
public:
  TaskAdapter(TaskProgress& progress, const CodePage& names) : FProgress(progress), FNames(names) {}
  // Each entry a deletion goes through begins with its name.
  void Current(const std::string& path) override {
    // Counted when the entry is begun, so the window's "n of N" names the one being worked on. The
    // path must not be empty: substr(1) drops its leading backslash, so "\a\b" is shown as "a\b".
    ++FProgress.ItemsDone;
    FProgress.SetCurrent(ShownName(FNames, path.substr(1)));
  }
  // Must come before a file's first FileBytes, or the difference there would be taken from the
  // previous file's count.
  void StartFile() override { FFileDone = 0; }
  // Takes the running total of the current file, not an increment: reports of 100 and then 250 add
  // 100 and then 150 to Done. A total that falls back takes the surplus out again.
  void FileBytes(int64_t bytes) override {
    FProgress.Done += bytes - FFileDone;
    FFileDone = bytes;
  }
  // Moves the bar without touching FFileDone, so these bytes are not part of what FileDone tells.
  void Advance(int64_t n) override { FProgress.Done += n; }
  bool Cancelled() override { return FProgress.Cancel; }
  // What the bar already holds of the current file; AddPaths uses it to add only the rest when a
  // file fails.
  int64_t FileDone() const { return FFileDone; }

private:
  TaskProgress& FProgress;
  const CodePage& FNames;
  int64_t FFileDone = 0;
};

// The manager's words for what authoring could not do; each line is shown
// after the name of the file it concerns. Subjects inside the storage are in
// its code page, host paths in UTF-8.
std::string Words(const Failure& f, const CodePage& names) {
  // Converted before the switch because several cases use it; those about a host file leave it
  // alone, as the caller puts that file's name in front.
  const std::string stored = ShownName(names, f.Subject);
  switch (f.What) {
    case Problem::NotAFolder: return QuotedName(stored) + " is a file, not a folder";
    case Problem::CannotCreateFolder:
      return QuotedName(stored) + ": cannot create the folder (code " + std::to_string(f.Code) + ")";
    case Problem::FolderInTheWay: return "is a folder in the storage; a file cannot replace it";
    case Problem::CannotReplace: return "cannot replace the stored file: it is open or a folder";
    case Problem::WriteStopped:
      return "the storage refused the data (code " + std::to_string(f.Code) + "; is the disk full?)";
    case Problem::CannotReadHost: return "cannot read it";
    case Problem::HostChanged: return "changed while it was read; not added";
    case Problem::PlainSignature:
      return "cannot be stored uncompressed: it begins with the compressed-file signature; choose a compression";
    case Problem::UnsafeName: return QuotedName(stored) + ": not a safe file name; not extracted";
    case Problem::BrokenParents: return "the folders above an entry do not lead to the root";
    case Problem::TargetIsStorage: return "not extracted: its target is the storage itself";
    case Problem::TargetIsPart: return "not extracted: its target is a part of the storage";
    // The subject here is a full stored path, so its leading backslash is cut off; an empty
    // subject would make substr raise.
    case Problem::CannotDelete: return stored.substr(1) + ": cannot delete it (is it open?)";
    case Problem::NotAdded: break;  // worded by its cause
    case Problem::ReplaceFailed:
      return "cannot replace the stored file: a directory page could not be written; the old version is kept";
    case Problem::TimeNotSet: return "is replaced, but its time could not be set";
  }
  // Reached by NotAdded when it carries no cause, since the overload below unwraps one that does;
  // the exception's own text then has to serve.
  return Utf8(Wide(f.what()));
}

// Picks the wording by the exception's real type. A NotAdded failure only wraps another error, so
// its cause is rethrown, which is the way to look inside an exception_ptr, and worded in its
// place. The call is recursive: a cause that is itself a Failure gets the manager's words, and any
// other standard exception its own text.
std::string Words(const std::exception& e, const CodePage& names) {
  const auto* f = dynamic_cast<const Failure*>(&e);
  if (f != nullptr && f->What == Problem::NotAdded && f->Cause) {
    try {
      std::rethrow_exception(f->Cause);
    } catch (const std::exception& cause) {
      return Words(cause, names);
    }
  }
  return f != nullptr ? Words(*f, names) : Utf8(Wide(e.what()));
}

// What a walk of a host tree leaves out, as problems.
class TreeProblems : public authoring::TreeNotices {
public:
  // Keeps references only: the problem list and the code page must outlive this object.
  TreeProblems(Problems& problems, const CodePage& names) : FProblems(problems), FNames(names) {}
  void TooDeep(const fsys::path& folder) override {
    FProblems.push_back(PathText(folder) + ": not read: folders nested too deep (a link that leads back up?)");
  }
  void Unreadable(const fsys::path& folder, const std::error_code& error) override {
    FProblems.push_back(PathText(folder) + ": cannot read the folder: " + Utf8(Wide(error.message())));
  }
  void LinkSkipped(const fsys::path& link) override {
    FProblems.push_back(PathText(link) + ": skipped: a link to a folder is not followed");
  }
  void Refused(const fsys::path& entry) override { FProblems.push_back(RefusedName(entry, FNames)); }

  // Static so that a name refused outside a tree walk, as in AddPaths, gets the same words without
  // an instance.
  static std::string RefusedName(const fsys::path& entry, const CodePage& names) {
    return PathText(entry) + ": skipped: its name has characters that the storage's code page (" +
           std::to_string(names.Number()) + ") cannot hold";
  }

private:
  Problems& FProblems;
  const CodePage& FNames;
};

// The last component of a host path ("photos\" gives "photos"); raises when
// it cannot name a stored entry.
fsys::path HostBase(const fsys::path& host) {
  fsys::path path = host;
  // A trailing separator leaves the filename empty, so the folder before it is taken. For a drive
  // root such as "C:\" the parent is the root again, the base stays empty and the check below
  // raises.
  if (path.filename().empty() && path.has_parent_path()) path = path.parent_path();
  const fsys::path base = path.filename();
  if (base.empty() || base == "." || base == "..") throw Exception(PathText(host) + ": cannot take a stored name from it");
  return base;
}

// The stored base name of a host file in the storage's code page; nothing
// when the code page cannot hold it.
std::optional<std::string> StoredBaseName(const fsys::path& host, const CodePage& names) {
  // Fails in two ways that callers must keep apart: an empty result means the code page cannot
  // hold the name, an exception means that the path has no usable last component.
  return StoredName(names, HostBase(host));
}

// Extraction on authoring's pipeline, as the tool extracts: this thread reads
// the stored files (the storage stays with it) and hands their pieces on;
// helper threads decompress and write them, each file beside its target and
// renamed over it when whole. Failures come back from the pipeline in file
// order, each with the stored path of its entry.
class Extractor {
public:
  // The passwords, progress, pipeline, question and outcome are held by reference and must outlive
  // the extractor. The storage's own files are looked up once here, not again for each target.
  Extractor(TSingleFileSystem& fs, const std::vector<std::string>& passwords, TaskProgress& progress,
            authoring::ExtractPipeline& pipeline, const AskReplaceFile& ask, ExtractOutcome& outcome)
      : FFs(fs), FNames(fs.NameCodePage()), FPasswords(passwords), FProgress(progress), FPipeline(pipeline),
        FOwn(authoring::StorageFiles(fs, fs.FileName)), FAsk(ask), FOutcome(outcome) {}

  // Raises ExtractPipeline::Stopped once the author cancelled.
  void Entry(const EntryDetails& e, const fsys::path& into) {
    // A replacing add's temporary entry that an interrupted add left is no
    // file of the author's.
    if (!e.IsFolder() && IsTemporaryEntryName(e.Name)) return;
    // Starts as the bare name so that a failure to find the full path still has something to
    // report. Guarded holds a reference to this variable, so once the step has assigned the full
    // path, a later failure is reported under that.
    std::string path = e.Name;
    Guarded(path, [&] {
      path = FFs.EntryPath(e.EntryNo);
      // Comes before the name is joined to a host path, so a refused name never takes part in a
      // target.
      if (!authoring::IsSafeLocalName(e.Name, FNames)) throw Failure(Problem::UnsafeName, e.Name);
      // The stored name goes back to UTF-16 through the storage's code page.
      const std::optional<fsys::path> local = HostName(FNames, e.Name);
      if (!local)
        throw Exception("not extracted: its name is not text of code page " + std::to_string(FNames.Number()));
      const fsys::path target = into / *local;
      if (e.IsFolder()) {
        // A folder that exists already is no error, so extraction merges into it. That is why the
        // error code is tested and not the return value, which is false in that case too.
        std::error_code error;
        fsys::create_directories(target, error);
        if (error)
          throw Exception("cannot create the folder " + QuotedName(PathText(target)) + ": " + Utf8(Wide(error.message())));
        // Every child has its own Guarded step, so one that fails does not keep its siblings from
        // being extracted; only Stopped passes up through the levels. When the folder itself could
        // not be created, this line is not reached and its contents are left out.
        for (const EntryDetails& child : FFs.FolderEntries(e.EntryNo)) Entry(child, target);
      } else {
        File(path, e, target);
      }
    });
  }

private:
  // Runs one entry's step and turns its failure into a record in the pipeline, so that the walk
  // can go on. The failures of this reading thread thus join those of the helper threads in one
  // list.
  template <class Step>
  void Guarded(const std::string& path, Step&& step) {
    FPipeline.ThrowIfStopped();
    try {
      step();
    } catch (const authoring::ExtractPipeline::Stopped&) {
      // Must stand before the catch-all, which would record the cancel as this entry's failure and
      // let the walk continue.
      throw;
    } catch (...) {
      FPipeline.Fail(std::current_exception(), path);
    }
  }

  // Raises on failure and leaves the reporting to Guarded. The order matters: target and password
  // are checked before the author is asked about replacing a file, and the pipeline hears of the
  // file only after the stored stream has opened.
  void File(const std::string& path, const EntryDetails& e, const fsys::path& target) {
    ++FProgress.ItemsDone;
    FProgress.SetCurrent(ShownName(FNames, path.substr(1)));
    authoring::CheckExtractTarget(FOwn, target);
    std::string password;
    if (e.HasPassword) {
      // The first password that fits is used, in the order the caller gave them. A file without
      // its own password skips this and is opened with an empty one.
      const auto fits = std::find_if(FPasswords.begin(), FPasswords.end(),
                                     [&](const std::string& p) { return FFs.CheckItemPassword(path, p); });
      if (fits == FPasswords.end()) throw Exception("wrong password, or none given", ErrorKind::WrongPassword);
      password = *fits;
    }
    // False means that this file is left out. Its bytes are still added to Done, because they are
    // part of the Total worked out beforehand.
    if (!ExtractReplaces(FFs, path, e, target, password, FExisting, FAsk, FOutcome)) {
      FProgress.Done += e.StoredSize;
      return;
    }
    TSFSFileStream stream(&FFs, path, kReadOnly, password);
    TSFSAdvancedFileStream& s = stream.Stream();
    FPipeline.BeginFile(target, path, e.LastWriteTime);
    // Type 0 is stored uncompressed and is read here piece by piece. Other types go to the
    // pipeline as stored blocks, so that decompression does not hold up this thread.
    if (s.CompressionType() == 0) {
      const int64_t size = stream.GetSize();
      // Sized to the file within 1 byte and kPlainChunk: an empty file gets 1 byte, a 10-byte file
      // 10, and a file of 2.5 MiB gets 1 MiB and is read in at least three pieces.
      std::vector<char> buffer(static_cast<size_t>(std::clamp<int64_t>(size, 1, kPlainChunk)));
      for (int64_t done = 0; done < size;) {
        // Asked before each piece, so a cancel need not wait for the end of a large file.
        FPipeline.ThrowIfStopped();
        const int32_t n = stream.Read(buffer.data(), static_cast<int32_t>(std::min<int64_t>(size - done, buffer.size())));
        // Without this, a read that yields nothing before the directory's size is reached would
        // repeat forever.
        if (n <= 0) throw Exception("the stored file ends early", ErrorKind::CutShort);
        FPipeline.AddBytes(done, buffer.data(), n);
        done += n;
      }
    } else {
      FPipeline.AddStoredBlocks(s);
    }
    FPipeline.EndFile();
    // Counts the file once it is handed over, so the bar follows the reading. What was really
    // written is taken from the pipeline's Committed at the end.
    FProgress.Done += e.StoredSize;
  }

  static constexpr int64_t kPlainChunk = 1024 * 1024;

  TSingleFileSystem& FFs;
  const CodePage& FNames;
  const std::vector<std::string>& FPasswords;
  TaskProgress& FProgress;
  authoring::ExtractPipeline& FPipeline;
  authoring::OwnFiles FOwn;
  const AskReplaceFile& FAsk;
  ExtractOutcome& FOutcome;
  // Begins at Ask and lives as long as the extractor, so its state spans the files of one
  // extraction and starts afresh with the next.
  authoring::Existing FExisting = authoring::Existing::Ask;
};

// The stored bytes below an entry, found by walking the whole tree: a folder with a 300-byte file
// and a subfolder holding 200 bytes gives 500. Folders add nothing of their own, and an empty one
// gives 0.
int64_t StoredTotal(TSingleFileSystem& fs, const EntryDetails& e) {
  if (!e.IsFolder()) return e.StoredSize;
  int64_t total = 0;
  for (const EntryDetails& child : fs.FolderEntries(e.EntryNo)) total += StoredTotal(fs, child);
  return total;
}

// The files an extraction of e goes through (an interrupted add's leftovers
// are not among them).
int64_t FilesIn(TSingleFileSystem& fs, const EntryDetails& e) {
  // Must leave out the same entries as Extractor::Entry does, or the "n of N" would never reach N.
  if (!e.IsFolder()) return IsTemporaryEntryName(e.Name) ? 0 : 1;
  int64_t files = 0;
  for (const EntryDetails& child : fs.FolderEntries(e.EntryNo)) files += FilesIn(fs, child);
  return files;
}

// Appends to paths in the order of the walk and does not clear it, so ProtectedFiles can gather
// several entries into one list.
void CollectProtected(TSingleFileSystem& fs, const EntryDetails& e, std::vector<std::string>& paths) {
  if (e.IsFolder()) {
    for (const EntryDetails& child : fs.FolderEntries(e.EntryNo)) CollectProtected(fs, child, paths);
  } else if (e.HasPassword) {
    paths.push_back(fs.EntryPath(e.EntryNo));
  }
}

}  // namespace

// Never returns null: a code without a name gives "?", so the result can go straight into a text.
const char* CompressionName(int type) {
  const char* name = authoring::NameOfCompression(type);
  return name != nullptr ? name : "?";
}

std::string EntryPath(TSingleFileSystem& fs, int32_t entryNo) { return fs.EntryPath(entryNo); }

// The directory knows only stored sizes, so each unprotected file is opened to learn its original
// size and compression. Each subfolder costs a walk through its whole tree for its total.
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
    // Protected files are not opened, as no password is at hand here; Size and Compression stay -1
    // until ManagerWindow::KnowProtectedSizes fills them in.
    if (!row.Folder && !e.HasPassword) {
      try {
        TSFSFileStream stream(&fs, authoring::JoinStoragePath(folder, e.Name, fs.NameCodePage()), kReadOnly);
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

// The text is guarded by a mutex because, unlike the counters, a string cannot be read by the
// window while the worker changes it.
void TaskProgress::SetCurrent(const std::string& text) {
  std::lock_guard<std::mutex> lock(FMutex);
  FCurrent = text;
}

// Returns a copy made while the lock is held, so the caller can use it after the worker has moved
// on.
std::string TaskProgress::Current() {
  std::lock_guard<std::mutex> lock(FMutex);
  return FCurrent;
}

// Works in two passes: the paths are first planned into a flat list of items, then these are
// written in order. Problems from the planning therefore stand before those from the writing.
Problems AddPaths(TSingleFileSystem& fs, const std::vector<fsys::path>& paths, const std::string& target,
                  uint8_t compression, const std::string& filePassword, TaskProgress& progress) {
  const CodePage& names = fs.NameCodePage();
  Problems problems;
  std::vector<AddItem> items;
  TreeProblems notices(problems, names);
  // Every name is converted (and refused) here, before anything is written.
  const authoring::StoredNameOf nameOf = [&names](const std::string& host) {
    return StoredBaseName(authoring::HostPath(host), names);
  };
  for (const fsys::path& path : paths) {
    try {
      const std::optional<std::string> base = StoredBaseName(path, names);
      if (!base) {
        problems.push_back(TreeProblems::RefusedName(path, names));
        continue;
      }
      // With an error code the queries below answer false and do not raise, so a path that is
      // missing or cannot be examined ends in the last branch as a problem.
      std::error_code error;
      const std::string name = authoring::JoinStoragePath(target, *base, names);
      if (fsys::is_directory(path, error)) {
        authoring::PlanTree(path, name, items, nameOf, notices, names);
      } else if (fsys::is_regular_file(path, error)) {
        items.push_back({PathText(path), name, false, static_cast<int64_t>(fsys::file_size(path, error))});
      } else {
        problems.push_back(PathText(path) + ": cannot read it: not a file or folder");
      }
    } catch (const std::exception& error) {
      problems.push_back(Utf8(Wide(error.what())));
    }
  }
  // The storage and its parts are never stored in themselves.
  const authoring::OwnFiles own = authoring::StorageFiles(fs, fs.FileName);
  // Drops these files without a problem line. It has to happen before the totals and hostFiles are
  // made, since both are built from the items that remain.
  std::erase_if(items, [&](const AddItem& item) {
    return !item.Folder && authoring::IsOwnFile(own, authoring::HostPath(item.HostFile), true);
  });
  int64_t total = 0;
  std::vector<std::string> hostFiles;
  for (const AddItem& item : items) {
    total += item.Size;
    // A folder gets an empty place and is not skipped, so that position i here is the same item as
    // items[i] when Take(i) is called below.
    hostFiles.push_back(item.Folder ? std::string() : item.HostFile);
  }
  progress.Total = total;
  // Folders are not counted, to match ItemsDone below, which passes over them too.
  progress.Items = static_cast<int64_t>(std::count_if(items.begin(), items.end(), [](const AddItem& i) { return !i.Folder; }));
  TaskAdapter adapter(progress, names);
  authoring::FileAdder adder(fs, compression, filePassword, adapter);
  authoring::PackAhead ahead(std::move(hostFiles), compression, compression == 0 ? 0 : authoring::kWholeWriteLimit, 0);
  // Cancel is looked at between items here; within a file the adder can see it through the
  // adapter's Cancelled.
  for (size_t i = 0; i < items.size() && !progress.Cancel; ++i) {
    authoring::PackAhead::File packed = ahead.Take(i);
    const AddItem& item = items[i];
    progress.SetCurrent(ShownName(names, item.StoredName.substr(1)));
    if (!item.Folder) ++progress.ItemsDone;
    try {
      // When Add returns false the whole loop ends, without a problem line and without counting
      // the file as succeeded. An exception costs only this one item.
      if (item.Folder)
        authoring::MakeFolders(fs, item.StoredName);
      else if (!adder.Add(item, std::move(packed)))
        break;
      else
        ++progress.ItemsSucceeded;
    } catch (const std::exception& error) {
      problems.push_back(item.HostFile + ": " + Words(error, names));
      // Moves the bar past the failed file as if it had been whole: a file of 1000 bytes that
      // failed after 300 were counted adds the other 700.
      progress.Done += item.Size - adapter.FileDone();
    }
  }
  return problems;
}

// A path that is no stored file, such as a folder, fits any password; the order of the two tests
// keeps CheckItemPassword from being called for it.
bool FilePasswordFits(TSingleFileSystem& fs, const std::string& path, const std::string& password) {
  return !fs.FileExists(path) || fs.CheckItemPassword(path, password);
}

// Duplicates are not removed: a protected file chosen together with the folder that holds it is
// listed twice.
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

Problems ExtractEntries(TSingleFileSystem& fs, const std::vector<int32_t>& entries, const fsys::path& folder,
                        const std::vector<std::string>& filePasswords, TaskProgress& progress,
                        const AskReplaceFile& ask, ExtractOutcome* outcome) {
  Problems problems;
  ExtractOutcome done;
  std::vector<EntryDetails> chosen;
  for (int32_t n : entries) {
    // The root is replaced by its children, so they land directly in the chosen folder and no
    // folder is made for the root itself.
    if (n == kDirRoot) {
      for (const EntryDetails& e : fs.FolderEntries(kDirRoot)) chosen.push_back(e);
    } else {
      chosen.push_back(fs.EntryInfo(n));
    }
  }
  // Progress counts stored bytes: known at once from the directory.
  int64_t total = 0;
  int64_t files = 0;
  for (const EntryDetails& e : chosen) {
    total += StoredTotal(fs, e);
    files += FilesIn(fs, e);
  }
  progress.Total = total;
  progress.Items = files;
  // The pipeline reads the flag through this function, which holds progress by reference, so
  // progress must outlive the pipeline.
  authoring::ExtractPipeline pipeline(0, [&progress] { return progress.Cancel.load(); });
  Extractor extractor(fs, filePasswords, progress, pipeline, ask, done);
  // Only Stopped is expected here, as Guarded has already recorded what went wrong with single
  // entries.
  try {
    for (const EntryDetails& e : chosen) extractor.Entry(e, folder);
  } catch (const authoring::ExtractPipeline::Stopped&) {
    // Cancelled: the files not yet renamed into place are given up.
  }
  const CodePage& names = fs.NameCodePage();
  // Called after a cancel as well as after a full walk, so failures met before the cancel are
  // still reported.
  for (const authoring::ExtractPipeline::Failure& failure : pipeline.Finish()) {
    // Stays as it is when the error rethrown below is not a standard exception and has no text to
    // show.
    std::string why = "unknown error";
    try {
      std::rethrow_exception(failure.Error);
    } catch (const std::exception& error) {
      why = Words(error, names);
    } catch (...) {
    }
    const std::string& name = failure.Name;
    // The backslash is cut only when present, because a failure met before the full path was known
    // carries the bare name: "\a\b.txt" is shown as "a\b.txt", and "b.txt" stays whole.
    problems.push_back(ShownName(names, !name.empty() && name[0] == '\\' ? name.substr(1) : name) + ": " + why);
  }
  // Read after Finish, so that files the helper threads were still completing are counted.
  done.Extracted = pipeline.Committed();
  done.Cancelled = progress.Cancel;
  // Filled in only at the very end: when an exception leaves this function earlier, the caller's
  // outcome is untouched.
  if (outcome != nullptr) *outcome = std::move(done);
  return problems;
}

Problems DeleteEntries(TSingleFileSystem& fs, const std::vector<int32_t>& entries, TaskProgress& progress) {
  Problems problems;
  int64_t total = 0;
  // Counted before anything is deleted, since the entries cannot be counted afterwards. An
  // exception here leaves the function with the storage unchanged.
  for (int32_t n : entries) total += authoring::EntriesIn(fs, fs.EntryInfo(n));
  progress.Total = total;
  progress.Items = total;
  progress.ItemWord = "Item";
  TaskAdapter adapter(progress, fs.NameCodePage());
  for (int32_t n : entries) {
    try {
      // False ends the whole deletion, not just this entry; the entries not yet reached stay.
      if (!authoring::DeleteTree(fs, fs.EntryPath(n), &adapter)) break;
    } catch (const std::exception& error) {
      // No name is put in front, unlike in AddPaths: the words for CannotDelete already begin with
      // the entry's name.
      problems.push_back(Words(error, fs.NameCodePage()));
    }
  }
  return problems;
}

CheckReport CheckStorage(const std::string& fileName, const std::string& password, TaskProgress& progress) {
  StorageCheck check(fileName, kReadOnly, password, Env::Default());
  CheckSummary summary;
  // The check's long steps, in the order it takes them; the bar runs once
  // over all of them.
  static constexpr const char* kSteps[] = {"checking pages", "checking blocks"};
  constexpr int64_t kStepCount = static_cast<int64_t>(std::size(kSteps));
  // Each step is given 1000 units of the bar, so two steps make 2000.
  progress.Total = 1000 * kStepCount;
  progress.Items = kStepCount;
  progress.ItemWord = "Step";
  const std::vector<std::string> found = check.Run(summary, "", [&](const std::string& stage, double fraction) {
    // The comparison is by text, as stage is a std::string. A stage that is not in the list gives
    // kStepCount: ItemsDone then keeps its value.
    const int64_t step = std::find(std::begin(kSteps), std::end(kSteps), stage) - std::begin(kSteps);
    if (step < kStepCount) progress.ItemsDone = step + 1;
    progress.SetCurrent(stage);
    // Half of "checking blocks" is step 1 at 0.5, so 1000 + 500 = 1500 of 2000. The min keeps a
    // stage outside the list within the last step's range, so Done cannot pass Total while
    // fraction is at most 1.
    progress.Done = std::min<int64_t>(step, kStepCount - 1) * 1000 + static_cast<int64_t>(fraction * 1000);
  });
  CheckReport report;
  std::vector<std::string>& lines = report.Lines;
  lines.push_back(Counted(summary.Files, "file", "files") + ", " + Counted(summary.Folders, "folder", "folders") + ", " +
                  Counted(summary.PagesInUse, "page", "pages") + " in use, " +
                  Counted(summary.Blocks, "compressed block", "compressed blocks") + " checked");
  if (summary.FilesWithOwnPassword > 0)
    lines.push_back(Counted(summary.FilesWithOwnPassword, "file has its own password: its blocks were",
                            "files have their own password: their blocks were") +
                    " not checked");
  if (found.empty()) lines.push_back("No problems found.");
  else lines.push_back(Counted(static_cast<int64_t>(found.size()), "problem", "problems") + " found:");
  lines.insert(lines.end(), found.begin(), found.end());
  // Decided from the summary by authoring's rule, the same one RepairStorage applies. The page
  // list is passed on only when it holds, so a report that is not repairable carries no pages.
  report.Repairable = authoring::Repairable(summary);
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

// The repair is planned from a check of the storage as it is now (the
// findings window may be old), by the rule and the repair check --repair
// uses; the pages the window listed are not trusted on their own.
CheckReport RepairStorage(const std::string& fileName, const std::string& password, const std::vector<int32_t>&,
                          TaskProgress& progress) {
  progress.SetCurrent("Freeing the pages nothing owns");
  CheckSummary found;
  {
    // The block ends this check before the storage is opened again for exclusive writing.
    StorageCheck check(fileName, kReadOnly, password, Env::Default());
    check.Run(found);
  }
  RepairResult done;
  // When the fresh check no longer allows a repair, the storage is not opened for writing at all,
  // and the report below still tells what the new check found.
  if (authoring::Repairable(found)) {
    TSingleFileSystem fs(fileName, kReadWriteExclusive, password, "", "", 0, Env::Default());
    // The pictavo:: prefix picks the repair that works on an open storage, not this function of
    // the same name.
    done = pictavo::RepairStorage(fs, PlanRepair(found));
    // Written out here, and fs closed at the end of the block, before CheckStorage opens the file
    // again and reads what the repair left.
    fs.Flush();
  }
  CheckReport report = CheckStorage(fileName, password, progress);
  std::vector<std::string> lines;
  for (const std::string& name : done.RemovedEntries)
    lines.push_back("Removed " + QuotedName(name) + ", a temporary entry an interrupted add left.");
  if (done.ExtentsRestored > 0)
    lines.push_back("Set " + Counted(done.ExtentsRestored, "extent", "extents") + " back in step with " +
                    (done.ExtentsRestored == 1 ? "its pages." : "their pages."));
  lines.push_back("Freed " + Counted(done.PagesFreed, "page", "pages") + " that nothing owned.");
  // The repair's lines go before the check's summary, so the report reads in the order things
  // happened.
  report.Lines.insert(report.Lines.begin(), lines.begin(), lines.end());
  return report;
}

std::string ProblemText(const std::exception& error, const CodePage& names) { return Words(error, names); }
std::unique_ptr<authoring::TreeNotices> TreeProblemNotices(Problems& problems, const CodePage& names) {
  // The object returned refers to problems and names, so both must outlive it.
  return std::make_unique<TreeProblems>(problems, names);
}
std::optional<std::string> StoredBaseNameOf(const fsys::path& host, const CodePage& names) {
  return StoredBaseName(host, names);
}
std::string RefusedNameText(const fsys::path& entry, const CodePage& names) {
  return TreeProblems::RefusedName(entry, names);
}

std::unique_ptr<TSingleFileSystem> OpenManagedStorage(const std::string& engineName, uint16_t mode,
                                                      const std::string& password) {
  auto fs = std::make_unique<TSingleFileSystem>(engineName, mode, password, "", "", 0, Env::Default());
  // This and the password handler are set after the constructor has run, so they govern the use of
  // the open storage and not its opening, which relies on the password passed in.
  fs->RecordAccessTimes = false;
  fs->OnPassword = [](TSingleFileSystem&, const std::string&, std::string&, bool& cancel) { cancel = true; };
  return fs;
}

}  // namespace pictavo::manager
