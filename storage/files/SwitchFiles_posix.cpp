// The switch's file calls on POSIX: flock(2) for exclusive use, as the
// storage's own files take it; fsync(2) of files and of folders; rename(2),
// which keeps a file's lock with it under its new name.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "storage/files/PlatformFile.h"
#include "storage/files/SwitchFiles.h"

namespace pictavo::platform::switchfiles {

namespace {
// These two hold the last failure of this thread. Successful calls leave them as they were, so
// they mean something only right after a call that failed.
thread_local std::string tReason;
thread_local bool tInUse = false;

void Note(int code) {
  tReason = std::strerror(code);
  tInUse = false;
}
void NoteInUse() {
  tReason = "in use by another process";
  tInUse = true;
}
bool Fail(int code) {
  Note(code);
  return false;
}

// LOCK_NB makes a lock held elsewhere fail at once instead of waiting. The lock belongs to this
// open of the file, so a second open in the same process is refused too.
Handle OpenLocked(const std::string& name, int flags) {
  const int fd = ::open(name.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    Note(errno);
    return kNone;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      NoteInUse();
    else
      Note(errno);
    ::close(fd);
    return kNone;
  }
  return fd;
}
}  // namespace

std::string LastReason() { return tReason; }
bool LastWasInUse() { return tInUse; }
// Lets SwitchFolders.cpp, which gets its errors from std::filesystem and streams, report through
// the same LastReason.
void NoteReason(const std::string& reason) {
  tReason = reason;
  tInUse = false;
}

Handle OpenHeld(const std::string& name, bool writable) { return OpenLocked(name, writable ? O_RDWR : O_RDONLY); }

Handle PublishHeld(const std::string& temporary, const std::string& finalName, const std::string& bytes) {
  // O_EXCL refuses a temporary that already exists; the return below then leaves that file
  // untouched, since only a file created here may be unlinked.
  const Handle h = OpenLocked(temporary, O_RDWR | O_CREAT | O_EXCL);
  if (h == kNone) return kNone;
  const int fd = static_cast<int>(h);
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    // A write may be partial: if 200 of 300 bytes go out, the next round writes 100 at offset 200.
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 sets no errno, so EIO stands in for it and the loop cannot spin.
    if (n <= 0) ok = Fail(n < 0 ? errno : EIO);
    else done += static_cast<size_t>(n);
  }
  // Complete and durable before its name appears; the rename takes the lock
  // along, so that no one finds it under that name unheld.
  if (ok && ::fsync(fd) != 0) ok = Fail(errno);
  if (ok && ::rename(temporary.c_str(), finalName.c_str()) != 0) ok = Fail(errno);
  if (!ok) {
    const std::string reason = tReason;
    ::unlink(temporary.c_str());
    ::close(fd);
    tReason = reason;
    return kNone;
  }
  return h;
}

bool RecordWrittenInPlace() { return false; }

bool ReadAll(Handle h, std::string& bytes) {
  bytes.clear();
  char buffer[4096];
  // Reading by explicit offset leaves the descriptor's own position alone, so a held record can be
  // read again from its start.
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(static_cast<int>(h), buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(errno);
    if (n == 0) return true;
    bytes.append(buffer, static_cast<size_t>(n));
    at += n;
    // A record is a few hundred bytes; anything far larger is no record.
    if (bytes.size() > (1u << 20)) return true;
  }
}

bool Flush(Handle h) { return ::fsync(static_cast<int>(h)) == 0 || Fail(errno); }

void Close(Handle h) { ::close(static_cast<int>(h)); }

// The name goes while the lock is still held. The handle is closed even when the removal fails, so
// it must not be used afterwards.
bool RemoveHeld(Handle h, const std::string& name) {
  const bool removed = Remove(name);
  Close(h);
  return removed;
}

// PublishHeld and Rename do not flush the folder, so their new names are durable only after this
// call. An empty name means the current folder.
bool FlushFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  const bool ok = ::fsync(fd) == 0 || Fail(errno);
  ::close(fd);
  return ok;
}

bool Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 || Fail(errno);
}

bool Remove(const std::string& name) { return ::unlink(name.c_str()) == 0 || Fail(errno); }

std::string Identity(const std::string& name) {
  struct stat info {};
  // The colon keeps the pairs apart: device 1 with inode 23 gives "1:23", device 12 with inode 3
  // gives "12:3".
  if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

int64_t Size(const std::string& name) {
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

// The lock follows the file, not its name, so another process may have renamed or replaced it.
// Equal device and inode numbers show that the name still leads to the held file.
bool StillNamed(Handle h, const std::string& name) {
  struct stat held {}, named {};
  return ::fstat(static_cast<int>(h), &held) == 0 && ::stat(name.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

uint32_t ProcessId() { return static_cast<uint32_t>(::getpid()); }

}  // namespace pictavo::platform::switchfiles
