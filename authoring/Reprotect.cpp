#include "authoring/Reprotect.h"

#include <filesystem>
#include <system_error>

#include "authoring/StorageSwitch.h"
#include "authoring/StoredPaths.h"
#include "authoring/StoredTree.h"
#include "storage/engine/crypto/SecureWipe.h"
#include "storage/files/PlatformFile.h"

namespace pictavo::authoring {

namespace {
// Folders nested deeper than this are taken for a damaged directory (the
// copy descends the tree).
constexpr int kMaxDepth = 1000;

std::string DefaultText(ReprotectProblem what, const std::string& subject) {
  switch (what) {
    case ReprotectProblem::Embedded: return subject + ": the storage lies behind other data in its file";
    case ReprotectProblem::CopyFailed: return subject + ": cannot copy it";
    case ReprotectProblem::FlushFailed: return subject + ": cannot flush its new copy";
    case ReprotectProblem::NoSuchFile: return subject + ": no such file in the storage";
    case ReprotectProblem::NotAFile: return subject + ": is a folder, not a file";
    case ReprotectProblem::WrongPassword: return subject + ": wrong password";
    case ReprotectProblem::KeyUncertain: return subject + ": its password cannot be checked for certain";
    case ReprotectProblem::WriteStopped: return subject + ": cannot write its new version";
    case ReprotectProblem::CannotReplace: return subject + ": cannot replace it";
  }
  return subject;
}

int64_t CountEntries(TSingleFileSystem& fs, int32_t folderNo, int depth) {
  if (depth > kMaxDepth)
    throw Exception("TReprotect.Copy - folders nested deeper than " + std::to_string(kMaxDepth), ErrorKind::Damaged);
  int64_t count = 0;
  for (const EntryDetails& e : fs.FolderEntries(folderNo))
    count += 1 + (e.IsFolder() ? CountEntries(fs, e.EntryNo, depth + 1) : 0);
  return count;
}

struct Copier {
  TSingleFileSystem& From;
  TSingleFileSystem& To;
  Progress& Steps;
  int64_t Done = 0;

  // Folders before what they hold, so that every entry's folder exists.
  bool CopyFolder(int32_t folderNo, const std::string& path) {
    const CodePage& names = From.NameCodePage();
    for (const EntryDetails& e : From.FolderEntries(folderNo)) {
      if (Steps.Cancelled()) return false;
      const std::string target = JoinStoragePath(path, e.Name, names);
      Steps.Current(target);
      platform::OsClearLastError();  // so that a reason given is this copy's
      if (To.CopyEntryReenciphered(From, e.EntryNo, target) < 0) {
        ReprotectFailure failure(ReprotectProblem::CopyFailed, target, To.LastError != 0 ? To.LastError : From.LastError,
                                 ErrorKind::WriteFailed);
        failure.Reason = platform::OsLastError();
        throw failure;
      }
      ++Done;
      Steps.Advance(1);
      if (e.IsFolder() && !CopyFolder(e.EntryNo, target)) return false;
    }
    return true;
  }
};

// A name in the file's folder that no entry has, of the form a writing run
// or check --repair removes should this run be stopped before it is done.
std::string TemporaryName(TSingleFileSystem& fs, const std::string& target) {
  const CodePage& names = fs.NameCodePage();
  const std::string folder = ParentPath(target, names);
  for (int i = 1;; ++i) {
    const std::string name = JoinStoragePath(folder, "~pictavo-new-" + std::to_string(i) + ".tmp", names);
    if (!fs.FileExists(name)) return name;
  }
}

// The stored bytes of one open file into another, as they are stored (a
// compressed file stays the same chain of blocks).
bool CopyBytes(TSingleFileSystem& fs, int32_t from, int32_t to, int64_t size, const std::string& path,
               Progress& progress) {
  constexpr int32_t kChunk = 1 << 20;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(size, kChunk)));
  for (int64_t done = 0; done < size;) {
    const auto count = static_cast<int32_t>(std::min<int64_t>(size - done, kChunk));
    if (fs.FileRead(from, buffer.data(), count) != count || fs.FileWrite(to, buffer.data(), count) != count) {
      ReprotectFailure failure(ReprotectProblem::WriteStopped, path, fs.LastError, ErrorKind::WriteFailed);
      failure.Reason = platform::OsLastError();
      SecureWipe(buffer.data(), buffer.size());
      throw failure;
    }
    done += count;
    progress.FileBytes(done);
    if (done < size && progress.Cancelled()) {
      SecureWipe(buffer.data(), buffer.size());
      return false;
    }
  }
  SecureWipe(buffer.data(), buffer.size());
  return true;
}
}  // namespace

ReprotectFailure::ReprotectFailure(ReprotectProblem what, std::string subject, int32_t code, ErrorKind kind)
    : Exception(DefaultText(what, subject), kind), What(what), Subject(std::move(subject)), Code(code) {}

StorageReprotection ChangeStoragePassword(std::unique_ptr<TSingleFileSystem> held, const Protection& next,
                                          Progress& progress) {
  StorageReprotection result;
  const std::string store = held->FileName;
  const StorageLayout layout = held->Layout();
  if (layout.StartOffset > 0) throw ReprotectFailure(ReprotectProblem::Embedded, store);
  // A split storage keeps its part size; an unsplit one has none of its own.
  const bool split = layout.PartFiles.size() > 1 || layout.MaxPartSize < INT64_MAX / 2;
  result.OtherFolders = ClearLeftoverFolders(store);
  progress.Total(CountEntries(*held, kDirRoot, 0));

  StorageSwitch work(store, "passwd", layout.PartFiles);
  const std::string copyName = work.NewStorageName();
  std::vector<std::string> copyParts;
  {
    held->CreateStorageProtected(copyName, split ? layout.MaxPartSize : -1, next.Password, next.Question,
                                 next.Answer);
    TSingleFileSystem to(copyName, kReadWriteExclusive, next.Password, "", "", 0, held->Environment());
    Copier copier{*held, to, progress};
    const bool whole = copier.CopyFolder(kDirRoot, "\\");
    result.Entries = copier.Done;
    if (!whole) {
      result.Cancelled = true;
      return result;  // the work folder goes with work
    }
    copyParts = to.Layout().PartFiles;
    // Flushed while the copy is open, so that a failure is seen by the flush
    // that met it.
    platform::OsClearLastError();
    try {
      to.Flush();
    } catch (const std::exception&) {
      ReprotectFailure failure(ReprotectProblem::FlushFailed, store, 0, ErrorKind::WriteFailed);
      failure.Reason = platform::OsLastError();
      throw failure;
    }
  }
  if (progress.Cancelled()) {
    result.Cancelled = true;
    return result;
  }
  // The parts keep the storage's permissions, as an edited file does.
  std::error_code modeError;
  const std::filesystem::perms mode = std::filesystem::status(store, modeError).permissions();
  for (const std::string& part : copyParts)
    if (!modeError) std::filesystem::permissions(part, mode, modeError);
  result.KeptParts = work.Switch(layout.PartFiles, copyParts, [&] { held.reset(); });
  return result;
}

bool ChangeFilePassword(TSingleFileSystem& fs, const std::string& path, const std::string& oldPassword,
                        const Protection& next, Progress& progress) {
  const int32_t n = FindEntry(fs, path);
  if (n == kDirRoot || (n >= 0 && fs.EntryInfo(n).IsFolder())) throw ReprotectFailure(ReprotectProblem::NotAFile, path);
  if (n < 0) throw ReprotectFailure(ReprotectProblem::NoSuchFile, path);
  const EntryDetails info = fs.EntryInfo(n);
  // A wrong key that passed the record's checksum would read garbage that
  // the new version would then keep as the file.
  if (info.HasPassword && !fs.ItemKeyCertain(path)) throw ReprotectFailure(ReprotectProblem::KeyUncertain, path);
  if (!fs.CheckItemPassword(path, oldPassword))
    throw ReprotectFailure(ReprotectProblem::WrongPassword, path, 0, ErrorKind::WrongPassword);

  // Nobody is asked: the password was checked above.
  auto asked = std::move(fs.OnPassword);
  fs.OnPassword = [](TSingleFileSystem&, const std::string&, std::string&, bool& cancel) { cancel = true; };
  struct Restore {
    TSingleFileSystem& Fs;
    TSingleFileSystem::TPasswordEvent Event;
    ~Restore() { Fs.OnPassword = std::move(Event); }
  } restore{fs, std::move(asked)};

  const std::string temporary = TemporaryName(fs, path);
  progress.StartFile();
  bool whole = false;
  int32_t from = -1, to = -1;
  try {
    platform::OsClearLastError();
    from = fs.FileOpen(path, kReadOnly, oldPassword);
    to = fs.FileOpen(temporary, kModeCreate, next.Password, next.Question, next.Answer);
    if (from < 0 || to < 0)
      throw ReprotectFailure(ReprotectProblem::WriteStopped, path, from < 0 ? from : to, ErrorKind::WriteFailed);
    whole = CopyBytes(fs, from, to, info.StoredSize, path, progress);
    fs.FileClose(from);
    fs.FileClose(to);
    from = to = -1;
    if (whole) {
      fs.FileTakeTimes(temporary, path);
      std::string leftover;
      bool replaced = false;
      try {
        replaced = fs.ReplaceFile(temporary, path, &leftover);
      } catch (const TReplaceFailure&) {
        ReprotectFailure failure(ReprotectProblem::CannotReplace, path, fs.LastError, ErrorKind::WriteFailed);
        failure.Reason = platform::OsLastError();
        throw failure;
      }
      if (!replaced) throw ReprotectFailure(ReprotectProblem::CannotReplace, path);
      return true;
    }
  } catch (...) {
    if (from >= 0) fs.FileClose(from);
    if (to >= 0) fs.FileClose(to);
    // Safe whatever failed: the temporary entry never holds the only copy
    // of the file (ReplaceFile).
    try {
      fs.DeleteFile(temporary);
    } catch (const std::exception&) {
    }
    throw;
  }
  fs.DeleteFile(temporary);
  return false;
}

}  // namespace pictavo::authoring
