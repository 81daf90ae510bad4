#include "authoring/FileAdder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "authoring/Failure.h"
#include "authoring/HostFiles.h"
#include "authoring/StoredPaths.h"
#include "authoring/StoredTree.h"
#include "compression/block/BlockCompression.h"
#include "storage/engine/platform/EnginePlatform.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "storage/filesystem/streams/SFSUserFileStream.h"
#include "storage/format/ResultCodes.h"

namespace pictavo::authoring {

int64_t PieceSize(uint8_t type, int threads) {
  if (type == 0) return kPlainPiece;
  return static_cast<int64_t>(BlockSizeForType(type)) * std::max(1, threads);
}

std::string HostFileReason(const std::string& file) {
  const int code = errno;
  std::error_code error;
  const auto status = std::filesystem::status(HostPath(file), error);
  if (!std::filesystem::exists(status)) return "No such file or directory";
  if (std::filesystem::is_directory(status)) return "Is a directory";
  if (!std::filesystem::is_regular_file(status)) return "not a regular file";
  return code != 0 ? std::strerror(code) : "read error";
}

namespace {
[[noreturn]] void RaiseUnreadable(const std::string& file) {
  Failure failure(Problem::CannotReadHost, file, 0, 0, ErrorKind::ReadFailed);
  failure.Reason = HostFileReason(file);
  throw failure;
}

[[noreturn]] void RaiseChanged(const std::string& file, int64_t size) {
  throw Failure(Problem::HostChanged, file, 0, size, ErrorKind::ReadFailed);
}

// A plain stored file that begins with the compressed-file signature would
// read back as a compressed one.
void CheckStorablePlain(std::istream& in, int64_t size, const std::string& file) {
  char head[4] = {};
  in.read(head, 4);
  in.clear();
  in.seekg(0);
  if (size >= 128 && std::string(head, 4) == "AACS") throw Failure(Problem::PlainSignature, file);
}
}  // namespace

bool FileAdder::Add(const AddItem& item, PackAhead::File packed) {
  if (packed.Cancelled) return false;
  CheckTarget(item.StoredName);
  const std::optional<uint64_t> writeTime = item.FromInput ? std::nullopt : FileWriteTime(HostPath(item.HostFile));
  FFs.Environment().ClearFileError();  // a failure below reports the system's reason of its own
  const std::string temporary = TemporaryName(item.StoredName);
  FProgress.StartFile();
  const bool existed = FFs.FileExists(item.StoredName);
  bool whole = true;
  try {
    try {
      if (packed.Ready) {
        AddPacked(temporary, item, std::move(packed));
      } else if (item.FromInput) {
        whole = Write(nullptr, -1, temporary, item);
      } else {
        whole = AddFromFile(temporary, item);
      }
    } catch (const Exception& e) {
      // Only the new version was being written: the name holds what it held.
      Failure failure(Problem::NotAdded, item.StoredName, FFs.LastError, 0, KindOf(e));
      failure.Reason = FFs.Environment().LastFileError();
      failure.Cause = std::current_exception();
      failure.OldKept = existed;
      failure.HostFile = item.HostFile;
      throw failure;
    }
    if (whole) Replace(temporary, item);
  } catch (...) {
    // Safe whatever failed: the temporary entry never holds the only copy of
    // the name's version (ReplaceFile). A storage that can no longer be
    // written leaves it for the next run or check --repair.
    DeleteTemporary(temporary);
    throw;
  }
  if (!whole) {
    DeleteTemporary(temporary);
    return false;
  }
  // Writing stamps the time of writing; the host file's time comes last.
  if (!writeTime) return true;
  try {
    FFs.FileSetWriteTime(item.StoredName, *writeTime);
  } catch (const Exception&) {
    throw Failure(Problem::TimeNotSet, item.StoredName, ResultCode(PageResult::DataWrite), 0, ErrorKind::WriteFailed);
  }
  return true;
}

void FileAdder::KeepFolderTime(const AddItem& folder) {
  if (folder.HostFile.empty()) return;  // not read whole: no one time stands for it
  // The root (an add of a folder's contents to it) has no entry to hold a time.
  if (folder.StoredName.empty() || folder.StoredName == "\\") return;
  const std::optional<uint64_t> time = FileWriteTime(HostPath(folder.HostFile));
  if (!time) return;
  bool set = false;
  try {
    set = FFs.FileSetWriteTime(folder.StoredName, *time);
  } catch (const Exception&) {
  }
  if (!set)
    throw Failure(Problem::TimeNotSet, folder.StoredName, ResultCode(PageResult::DataWrite), 0, ErrorKind::WriteFailed);
}

// The whole temporary entry takes the target's place. A write that fails on
// the way says which version the name kept; leftovers of a replacement that
// happened are told, not failed.
void FileAdder::Replace(const std::string& temporary, const AddItem& item) {
  std::string leftover;
  bool replaced = false;
  try {
    replaced = FFs.ReplaceFile(temporary, item.StoredName, &leftover);
  } catch (const TReplaceFailure&) {
    Failure failure(Problem::ReplaceFailed, item.StoredName, FFs.LastError, 0, ErrorKind::WriteFailed);
    failure.Reason = FFs.Environment().LastFileError();
    throw failure;
  }
  if (!replaced) throw Failure(Problem::CannotReplace, item.StoredName);
  if (!leftover.empty() && OnLeftover) OnLeftover(item.StoredName, leftover);
}

void FileAdder::DeleteTemporary(const std::string& temporary) {
  try {
    FFs.DeleteFile(temporary);
  } catch (const std::exception&) {
  }
}

// A name in the target's folder that no entry has.
std::string FileAdder::TemporaryName(const std::string& target) {
  const CodePage& names = FFs.NameCodePage();
  const std::string folder = ParentPath(target, names);
  for (;;) {
    const std::string name =
        JoinStoragePath(folder, "~pictavo-new-" + std::to_string(++FTemporaryCount) + ".tmp", names);
    if (!FFs.FileExists(name)) return name;
  }
}

// The target must not be a folder: replacing it would orphan what it holds.
// Missing folders above it are made.
void FileAdder::CheckTarget(const std::string& name) {
  MakeFolders(FFs, ParentPath(name, FFs.NameCodePage()));
  const int32_t n = FindEntry(FFs, name);
  if (n >= 0 && FFs.EntryInfo(n).IsFolder()) throw Failure(Problem::FolderInTheWay, name);
}

bool FileAdder::AddFromFile(const std::string& temporary, const AddItem& item) {
  const std::filesystem::path host = HostPath(item.HostFile);
  const std::optional<uint64_t> timeBefore = FileWriteTime(host);
  std::ifstream in(host, std::ios::binary);
  std::error_code error;
  const auto size = std::filesystem::file_size(host, error);
  if (!in || error || !std::filesystem::is_regular_file(host, error))
    RaiseUnreadable(item.HostFile);
  const auto total = static_cast<int64_t>(size);
  if (FType == 0) CheckStorablePlain(in, total, item.HostFile);
  if (!Write(&in, total, temporary, item)) return false;
  // Bytes beyond the size it had, or a write to it while it was read, make
  // what was read a copy of no state the file had as a whole.
  if (in.peek() != std::char_traits<char>::eof() || FileWriteTime(host) != timeBefore)
    RaiseChanged(item.HostFile, total);
  return true;
}

void FileAdder::RaiseStopped(const AddItem& item, int64_t stored) const {
  Failure failure(Problem::WriteStopped, item.StoredName, FFs.LastError, stored, ErrorKind::WriteFailed);
  failure.Reason = FFs.Environment().LastFileError();
  throw failure;
}

void FileAdder::AddPacked(const std::string& temporary, const AddItem& item, PackAhead::File packed) {
  if (packed.Error) std::rethrow_exception(packed.Error);
  TSFSFileStream stream(&FFs, temporary, kModeCreate, FPassword, "", "", FType);
  if (packed.Size == 0) return;
  const int64_t size = packed.Size;
  stream.Stream().OnProgress = [this, size](TStream&, double percent) {
    FProgress.FileBytes(static_cast<int64_t>(static_cast<double>(size) * percent / 100.0));
  };
  const int32_t written =
      stream.Stream().WritePacked(packed.Data.get(), static_cast<int32_t>(packed.Size), std::move(packed.Blocks));
  if (written != packed.Size) RaiseStopped(item, std::max(written, 0));
}

// The bytes go to the stream in pieces of whole blocks (PieceSize), the
// last one shorter; so only a piece is held in memory, whatever the input.
bool FileAdder::Write(std::istream* in, int64_t total, const std::string& temporary, const AddItem& item) {
  int64_t done = 0;
  int64_t piece = 0;
  std::unique_ptr<TStream> stream;
  int threads = 1;
  // Type 0 asks the compressed stream for the storage's default; a plain
  // file is made through the raw stream instead.
  if (FType == 0) {
    stream = std::make_unique<TSFSUserFileStream>(&FFs, temporary, kModeCreate, FPassword);
  } else {
    auto compressed = std::make_unique<TSFSFileStream>(&FFs, temporary, kModeCreate, FPassword, "", "", FType);
    compressed->Stream().SetThreads(UsableProcessors());  // compress the blocks of each write on every core
    threads = compressed->Stream().Threads();
    compressed->OnProgress = [this, &done, &piece](TStream&, double percent) {
      FProgress.FileBytes(done + static_cast<int64_t>(static_cast<double>(piece) * percent / 100.0));
    };
    stream = std::move(compressed);
  }
  const int64_t pieceLimit = PieceSize(FType, threads);
  std::vector<char> buffer(static_cast<size_t>(std::max<int64_t>(1, total < 0 ? pieceLimit : std::min(total, pieceLimit))));
  // The next piece: fewer bytes than a whole one only at the end of the
  // input. A file that gives fewer than its size is unreadable, not shorter.
  const auto fill = [&]() -> int64_t {
    if (in != nullptr) {
      const int64_t want = std::min(pieceLimit, total - done);
      if (!in->read(buffer.data(), want)) {
        // A file that now ends before the bytes it was to have was cut short
        // while it was read; otherwise the system failed the read.
        const int code = errno;
        std::error_code error;
        const auto now = std::filesystem::file_size(HostPath(item.HostFile), error);
        if (error || static_cast<int64_t>(now) < total) RaiseChanged(item.HostFile, total);
        errno = code;
        RaiseUnreadable(item.HostFile);
      }
      return want;
    }
    int64_t got = 0;
    while (got < pieceLimit && !FProgress.Cancelled()) {
      const size_t n = ReadInput ? ReadInput(buffer.data() + got, static_cast<size_t>(pieceLimit - got)) : 0;
      if (n == 0) break;
      got += static_cast<int64_t>(n);
    }
    return got;
  };
  while ((piece = fill()) > 0) {
    if (done == 0 && in == nullptr && FType == 0 && piece >= 128 && std::string(buffer.data(), 4) == "AACS")
      throw Failure(Problem::PlainSignature, item.HostFile);
    const int32_t written = stream->Write(buffer.data(), static_cast<int32_t>(piece));
    if (written != piece) RaiseStopped(item, done + std::max(written, 0));
    done += piece;
    FProgress.FileBytes(done);
    if (FProgress.Cancelled()) return false;
    if (piece < pieceLimit) break;
  }
  // A stop that cut standard input short must not leave it stored as if
  // whole.
  return !FProgress.Cancelled();
}

}  // namespace pictavo::authoring
