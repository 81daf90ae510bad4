#include "authoring/Reprotect.h"

#include <filesystem>
#include <system_error>

#include "authoring/StorageSwitch.h"
#include "authoring/StoredPaths.h"
#include "authoring/StoredTree.h"
#include "storage/engine/crypto/SecureWipe.h"

namespace pictavo::authoring {

namespace {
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

// The live entries that lie in the tree (every folder above them a live
// folder that leads to the root), in entry order: what a copy keeps.
// Entries of a damaged directory that lie outside it are left out, as a
// walk from the root leaves them.
std::vector<int32_t> EntriesInTree(TSingleFileSystem& fs) {
  const int32_t count = fs.EntryCount();
  enum : uint8_t { kUnknown, kIn, kOut };
  std::vector<uint8_t> state(static_cast<size_t>(count), kUnknown);
  std::vector<int32_t> chain;
  for (int32_t n = 0; n < count; ++n) {
    chain.clear();
    int32_t at = n;
    uint8_t verdict = kOut;
    // Up to the root or to an entry already judged; a chain longer than the
    // table is a cycle.
    while (true) {
      if (at == kDirRoot) {
        verdict = kIn;
        break;
      }
      if (at < 0 || at >= count || chain.size() > static_cast<size_t>(count)) break;
      const EntryDetails e = fs.EntryInfo(at);
      if (e.Deleted || (at != n && !e.IsFolder())) break;
      if (state[static_cast<size_t>(at)] != kUnknown) {
        verdict = state[static_cast<size_t>(at)];
        break;
      }
      chain.push_back(at);
      at = e.ParentNo;
    }
    for (int32_t c : chain) state[static_cast<size_t>(c)] = verdict;
    if (state[static_cast<size_t>(n)] == kUnknown) state[static_cast<size_t>(n)] = kOut;
  }
  std::vector<int32_t> entries;
  for (int32_t n = 0; n < count; ++n)
    if (state[static_cast<size_t>(n)] == kIn) entries.push_back(n);
  return entries;
}

// Every entry of the tree, in entry order, into an empty storage: each gets
// its rank as its number, so a folder's number is known before its entry
// is made and every listing keeps its order (a folder's order comes from
// inserting its entries in entry order when the storage is opened).
bool CopyTree(TSingleFileSystem& from, TSingleFileSystem& to, Progress& progress, int64_t& done) {
  const std::vector<int32_t> entries = EntriesInTree(from);
  progress.Total(static_cast<int64_t>(entries.size()));
  std::vector<int32_t> rank(static_cast<size_t>(from.EntryCount()), -1);
  for (size_t i = 0; i < entries.size(); ++i) rank[static_cast<size_t>(entries[i])] = static_cast<int32_t>(i);
  for (const int32_t n : entries) {
    if (progress.Cancelled()) return false;
    const EntryDetails e = from.EntryInfo(n);
    progress.Current(from.EntryPath(n));
    const int32_t parent = e.ParentNo == kDirRoot ? kDirRoot : rank[static_cast<size_t>(e.ParentNo)];
    to.Environment().ClearFileError();  // so that a reason given is this copy's
    const int32_t made = to.CopyEntryReenciphered(from, n, parent);
    if (made != rank[static_cast<size_t>(n)]) {
      ReprotectFailure failure(ReprotectProblem::CopyFailed, from.EntryPath(n),
                               to.LastError != 0 ? to.LastError : from.LastError, ErrorKind::WriteFailed);
      failure.Reason = to.Environment().LastFileError();
      throw failure;
    }
    ++done;
    progress.Advance(1);
  }
  return true;
}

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
      failure.Reason = fs.Environment().LastFileError();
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

  StorageSwitch work(store, "passwd", layout.PartFiles);
  const std::string copyName = work.NewStorageName();
  std::vector<std::string> copyParts;
  {
    held->CreateStorageProtected(copyName, split ? layout.MaxPartSize : -1, next.Password, next.Question,
                                 next.Answer);
    TSingleFileSystem to(copyName, kReadWriteExclusive, next.Password, "", "", 0, held->Environment());
    const bool whole = CopyTree(*held, to, progress, result.Entries);
    if (!whole) {
      result.Cancelled = true;
      return result;  // the work folder goes with work
    }
    copyParts = to.Layout().PartFiles;
    // Flushed while the copy is open, so that a failure is seen by the flush
    // that met it.
    to.Environment().ClearFileError();
    try {
      to.Flush();
    } catch (const std::exception&) {
      ReprotectFailure failure(ReprotectProblem::FlushFailed, store, 0, ErrorKind::WriteFailed);
      failure.Reason = to.Environment().LastFileError();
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
    fs.Environment().ClearFileError();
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
        failure.Reason = fs.Environment().LastFileError();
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
