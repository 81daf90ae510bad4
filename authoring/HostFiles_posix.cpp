// POSIX replacement: open with O_CREAT | O_EXCL, positional writes, then the
// complete file takes the target's name, and utimensat(2) gives it its time.
//
// Over an existing file the two names are exchanged (Linux renameat2 with
// RENAME_EXCHANGE) and the old file, now under the temporary name, is
// removed. rename(2) over an existing file costs far more on ext4 and
// others: replacing a file there starts writing the new file's data back
// before the call returns (so that a power loss leaves the old or the new
// file), one file at a time. An exchange does not, so after a power loss the
// name may hold an empty or partial file until the data reaches the disk;
// while the system runs, the name holds a whole file at every moment as with
// rename(2). Where the kernel or file system has no exchange, where there is
// no file to exchange with, and where the target is a folder (which rename(2)
// refuses), rename(2) does it as before. Either replaces the target's
// directory entry (a symbolic link included) without following it.
//
// The temporary name is ".pictavo\PID-N" in the target's folder. A run that
// was killed leaves its temporary files there (a new file, or after an
// exchange the old one); the first replacement in a folder removes those of
// processes that no longer run.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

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

constexpr char kTemporaryPrefix[] = ".pictavo\\";

// The process number of a temporary file's name ".pictavo\PID-N"; 0 for any
// other name.
pid_t TemporaryOwner(const char* name) {
  const size_t prefix = sizeof kTemporaryPrefix - 1;
  if (std::strncmp(name, kTemporaryPrefix, prefix) != 0) return 0;
  const char* p = name + prefix;
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(p, &end, 10);
  if (end == p || *end != '-' || errno != 0 || pid <= 0 || static_cast<pid_t>(pid) != pid) return 0;
  const char* count = end + 1;
  if (*count == '\0') return 0;
  for (const char* c = count; *c != '\0'; ++c)
    if (*c < '0' || *c > '9') return 0;
  return static_cast<pid_t>(pid);
}

bool ProcessRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Removes the temporary files that killed runs left in folder: files and
// links only (a folder under such a name is not one of ours), and only of
// processes that are gone, so that a run working in the same folder keeps
// its own. Each folder once per process; a folder that cannot be read is
// left alone (creating the temporary file reports what is wrong with it).
void RemoveLeftoverTemporaries(const std::filesystem::path& folder) {
  static std::mutex mutex;
  static std::set<std::string> cleaned;
  std::lock_guard<std::mutex> lock(mutex);
  if (!cleaned.insert(folder.string()).second) return;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const pid_t self = getpid();
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t owner = TemporaryOwner(entry->d_name);
    if (owner == 0 || owner == self || ProcessRuns(owner)) continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode))
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

// Gives from's file the name to by exchanging the two names, then removes
// what came from to, now under from. False, with nothing changed, where no
// exchange can be made: no such call or file system support, no file at to,
// or a folder at to (rename(2) refuses that, as it should).
bool ExchangeOver(const char* from, const char* to) {
#if defined(RENAME_EXCHANGE)
  struct stat info {};
  if (::lstat(to, &info) != 0 || S_ISDIR(info.st_mode)) return false;
  // ENOSYS (no such call), EINVAL (a file system without exchange) and the
  // rest (the target went away meanwhile) are all left to rename(2). A
  // failed call costs about a microsecond, so nothing is remembered.
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) != 0) return false;
  // A folder that took the target's name after the check goes back, and
  // rename(2) refuses it as it would have.
  if (::unlink(from) != 0 && errno == EISDIR) {
    ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
    return false;
  }
  return true;
#else
  (void)from;
  (void)to;
  return false;
#endif
}
}  // namespace

ReplacementFile::ReplacementFile(std::filesystem::path target) : FTarget(std::move(target)), FHandle(-1) {
  const std::filesystem::path folder = FTarget.parent_path().empty() ? "." : FTarget.parent_path();
  RemoveLeftoverTemporaries(folder);
  // The backslash keeps the name apart from every stored name; the process
  // number and a count keep it apart from other runs. One taken already (left
  // by a run that was killed) is skipped.
  for (int attempt = 0; attempt < 100; ++attempt) {
    static const std::string prefix = kTemporaryPrefix + std::to_string(getpid()) + "-";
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
  if (FSync && ::fsync(fd) != 0) {
    const int code = errno;
    Discard();
    Raise(ErrorText(code));
  }
  FHandle = -1;
  // EINTR from close leaves the descriptor closed on this system; the data
  // went through pwrite already.
  if (::close(fd) != 0 && errno != EINTR) {
    const int code = errno;
    Discard();
    Raise(ErrorText(code));
  }
  if (!ExchangeOver(FTemporary.c_str(), FTarget.c_str()) && ::rename(FTemporary.c_str(), FTarget.c_str()) != 0) {
    const int code = errno;
    Discard();
    Raise(ErrorText(code));
  }
  FExists = false;
  if (FWriteTime != 0) SetFileWriteTime(FTarget, FWriteTime);
}

// The access time stays the time of writing; a link is given the time
// itself, never what it points to.
void SetFileWriteTime(const std::filesystem::path& path, uint64_t fileTime) {
  timespec times[2]{};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(static_cast<int64_t>(fileTime / kUnitsPerSecond) - kEpochDifference);
  times[1].tv_nsec = static_cast<long>(fileTime % kUnitsPerSecond * 100);
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw Exception("cannot set the time of " + QuotedName(path.string()) + ": " + ErrorText(errno));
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

// The affinity mask of sched_getaffinity.
int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace pictavo::authoring
