#include "authoring/Compact.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "authoring/StoredPaths.h"
#include "storage/files/Env.h"

namespace pictavo::authoring {

namespace {
namespace fsys = std::filesystem;

// Thrown out of a copy that the front end cancelled, to the end of Copy.
struct CopyCancelled {};

std::string DefaultText(CompactProblem what, const std::string& subject) {
  switch (what) {
    case CompactProblem::Embedded: return subject + ": the storage lies behind other data in its file";
    case CompactProblem::TooDeep: return subject + ": folders nested too deep (a damaged directory?)";
    case CompactProblem::CopyFailed: return subject + ": cannot copy it";
    case CompactProblem::FlushFailed: return subject + ": cannot flush its new copy";
  }
  return subject;
}

// What the storage holds, for the front end's progress.
void CountFiles(TSingleFileSystem& fs, int32_t folderNo, const std::string& path, int maxDepth, int64_t& files,
                int64_t& bytes, int depth = 0) {
  if (depth > maxDepth) throw CompactFailure(CompactProblem::TooDeep, path);
  for (const EntryDetails& e : fs.FolderEntries(folderNo)) {
    if (e.IsFolder()) {
      CountFiles(fs, e.EntryNo, JoinStoragePath(path, e.Name, fs.NameCodePage()), maxDepth, files, bytes, depth + 1);
    } else {
      ++files;
      bytes += e.StoredSize;
    }
  }
}

void CopyFolder(TSingleFileSystem& from, TSingleFileSystem& to, int32_t folderNo, const std::string& path,
                Progress& progress) {
  for (const EntryDetails& e : from.FolderEntries(folderNo)) {
    if (progress.Cancelled()) throw CopyCancelled{};
    const std::string target = JoinStoragePath(path, e.Name, from.NameCodePage());
    progress.Current(target);
    if (!e.IsFolder()) progress.StartFile();
    to.Environment().ClearFileError();  // so that a reason given is this copy's
    // A large file is copied a run of pages at a time: a cancel stops it
    // there (the copy is thrown away whole, so no entry of it matters).
    const auto piece = [&progress](int64_t copied) {
      progress.FileBytes(copied);
      if (progress.Cancelled()) throw CopyCancelled{};
    };
    if (to.CopyEntry(from, e.EntryNo, target, piece) < 0)
      throw CompactFailure(CompactProblem::CopyFailed, target, to.LastError != 0 ? to.LastError : from.LastError);
    if (!e.IsFolder()) progress.FileBytes(e.StoredSize);
    progress.Advance(1);
    if (e.IsFolder()) CopyFolder(from, to, e.EntryNo, target, progress);
  }
}

int64_t TotalSize(const std::vector<std::string>& files) {
  int64_t total = 0;
  for (const std::string& file : files) {
    std::error_code error;
    const auto size = fsys::file_size(file, error);
    if (!error) total += static_cast<int64_t>(size);
  }
  return total;
}
}  // namespace

CompactFailure::CompactFailure(CompactProblem what, std::string subject, int32_t code)
    : Exception(DefaultText(what, subject),
                what == CompactProblem::CopyFailed || what == CompactProblem::FlushFailed ? ErrorKind::WriteFailed
                                                                                          : ErrorKind::Other),
      What(what), Subject(std::move(subject)), Code(code) {}

StorageCompaction::StorageCompaction(std::unique_ptr<TSingleFileSystem> held, int maxDepth)
    : FFrom(std::move(held)), FStore(FFrom->FileName), FLayout(FFrom->Layout()), FMaxDepth(maxDepth) {
  if (FLayout.StartOffset > 0) throw CompactFailure(CompactProblem::Embedded, FStore);
  // A split storage keeps its part size; an unsplit one has none of its own.
  FSplit = FLayout.PartFiles.size() > 1 || FLayout.MaxPartSize < INT64_MAX / 2;
  FOtherFolders = ClearLeftoverFolders(FStore);
  FWork = std::make_unique<StorageSwitch>(FStore, "compact", FLayout.PartFiles);
  CountFiles(*FFrom, kDirRoot, "\\", FMaxDepth, FFiles, FBytes);
}

StorageCompaction::~StorageCompaction() = default;

bool StorageCompaction::Copy(Progress& progress) {
  const std::string copyName = FWork->NewStorageName();
  progress.Total(FBytes);
  try {
    FFrom->CreateStorageLike(copyName, FSplit ? FLayout.MaxPartSize : -1);
    TSingleFileSystem to(copyName, kReadWriteExclusive, FFrom->Password, "", "", 0, FFrom->Environment());
    CopyFolder(*FFrom, to, kDirRoot, "\\", progress);
    FCopyParts = to.Layout().PartFiles;
    // Flushed while the copy is open, so that a failure is seen by the flush
    // that met it.
    to.Environment().ClearFileError();
    try {
      to.Flush();
    } catch (const std::exception&) {
      CompactFailure failure(CompactProblem::FlushFailed, FStore);
      failure.Reason = to.Environment().LastFileError();
      failure.Cause = std::current_exception();
      throw failure;
    }
  } catch (const CopyCancelled&) {
    FCopyParts.clear();
    return false;
  }
  return true;
}

StorageCompaction::Outcome StorageCompaction::Switch() {
  Outcome outcome;
  outcome.BytesBefore = TotalSize(FLayout.PartFiles);
  outcome.BytesAfter = TotalSize(FCopyParts);
  // The parts keep the storage's permissions, as an edited file does.
  std::error_code modeError;
  const fsys::perms mode = fsys::status(FStore, modeError).permissions();
  for (const std::string& part : FCopyParts)
    if (!modeError) fsys::permissions(part, mode, modeError);
  // The copy is complete: it takes the old one's place in one switch, while
  // the old one is held.
  outcome.KeptParts = FWork->Switch(FLayout.PartFiles, FCopyParts, [this] { FFrom.reset(); });
  return outcome;
}

}  // namespace pictavo::authoring
