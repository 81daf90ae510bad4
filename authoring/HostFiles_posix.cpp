// POSIX replacement: open with O_CREAT | O_EXCL, positional writes, rename(2),
// which replaces the target's directory entry (a symbolic link included)
// without following it; utimensat(2) on the renamed file for its time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "common/Error.h"
#include "authoring/HostFiles.h"

namespace pictavo::authoring {

namespace {
std::atomic<unsigned> gTemporaryCount{0};

std::string ErrorText(int code) { return std::system_category().message(code); }

// FILETIME counts 100-ns units from 1601-01-01; the Unix epoch lies this many
// seconds later.
constexpr int64_t kEpochDifference = 11644473600;
constexpr int64_t kUnitsPerSecond = 10000000;
}  // namespace

ReplacementFile::ReplacementFile(std::filesystem::path target) : FTarget(std::move(target)), FHandle(-1) {
  const std::filesystem::path folder = FTarget.parent_path().empty() ? "." : FTarget.parent_path();
  // The backslash keeps the name apart from every stored name; the process
  // number and a count keep it apart from other runs. One taken already (left
  // by a run that was killed) is skipped.
  for (int attempt = 0; attempt < 100; ++attempt) {
    static const std::string prefix = ".pictavo\\" + std::to_string(getpid()) + "-";
    FTemporary = folder / (prefix + std::to_string(++gTemporaryCount));
    const int fd = ::open(FTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      FHandle = fd;
      FExists = true;
      return;
    }
    if (errno != EEXIST) Raise(ErrorText(errno));
  }
  Raise("no free name for a temporary file");
}

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::WriteAt(int64_t offset, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = ::pwrite(static_cast<int>(FHandle), data, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Raise(n < 0 ? ErrorText(errno) : "nothing written");
    data += n;
    offset += n;
    length -= static_cast<size_t>(n);
  }
}

void ReplacementFile::Commit() {
  const int fd = static_cast<int>(FHandle);
  FHandle = -1;
  // EINTR from close leaves the descriptor closed on this system; the data
  // went through pwrite already.
  if (::close(fd) != 0 && errno != EINTR) {
    const int code = errno;
    Discard();
    Raise(ErrorText(code));
  }
  if (::rename(FTemporary.c_str(), FTarget.c_str()) != 0) {
    const int code = errno;
    Discard();
    Raise(ErrorText(code));
  }
  FExists = false;
  if (FWriteTime == 0) return;
  // The access time stays the time of writing.
  timespec times[2]{};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(static_cast<int64_t>(FWriteTime / kUnitsPerSecond) - kEpochDifference);
  times[1].tv_nsec = static_cast<long>(FWriteTime % kUnitsPerSecond * 100);
  if (::utimensat(AT_FDCWD, FTarget.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw Exception("cannot set the time of " + QuotedName(FTarget.string()) + ": " + ErrorText(errno));
}

std::optional<uint64_t> FileWriteTime(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const int64_t seconds = static_cast<int64_t>(info.st_mtim.tv_sec) + kEpochDifference;
  if (seconds < 0) return std::nullopt;
  return static_cast<uint64_t>(seconds) * kUnitsPerSecond + static_cast<uint64_t>(info.st_mtim.tv_nsec) / 100;
}

namespace {
bool FlushName(const char* name, int flags) {
  const int fd = ::open(name, flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = ::fsync(fd) == 0;
  const int code = errno;
  ::close(fd);
  errno = code;
  return flushed;
}
}  // namespace

void RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::string folder = to.parent_path().empty() ? "." : to.parent_path().string();
  if (!FlushName(from.c_str(), O_RDONLY) || ::rename(from.c_str(), to.c_str()) != 0 ||
      !FlushName(folder.c_str(), O_RDONLY | O_DIRECTORY))
    throw Exception("cannot write " + QuotedName(to.string()) + ": " + ErrorText(errno));
}

void ReplacementFile::Discard() {
  if (FHandle != -1) ::close(static_cast<int>(FHandle));
  FHandle = -1;
  if (FExists) ::unlink(FTemporary.c_str());
  FExists = false;
}

void ReplacementFile::Raise(const std::string& reason) const {
  throw Exception("cannot write " + QuotedName(FTarget.string()) + ": " + reason);
}

std::string FileKey(const std::filesystem::path& path, bool followLink) {
  struct stat info {};
  if ((followLink ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) return {};
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// Paths are bytes here: the text is the path.
std::filesystem::path HostPath(const std::string& text) { return text; }
std::string HostPathText(const std::filesystem::path& path) { return path.string(); }
std::optional<std::string> EngineFileName(const std::filesystem::path& path) { return path.string(); }
std::filesystem::path EngineFilePath(const std::string& name) { return name; }

}  // namespace pictavo::authoring
