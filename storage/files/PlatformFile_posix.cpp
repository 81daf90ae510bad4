// POSIX implementation of the file seam. An advisory lock stands in for the
// Windows share modes: an exclusive opener holds an exclusive lock, every other
// opener a shared one, so that the two exclude each other as share modes do.
#include "storage/files/PlatformFile.h"

#include "storage/files/LastErrorText.h"
#include "storage/files/VolumeTable.h"
#include "storage/format/FileNames.h"
#include "common/Error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace pictavo::platform {

namespace {
void NoteError(int code) { NoteErrorText(std::strerror(code)); }
}  // namespace

std::string OsLastError() { return NotedErrorText(); }
bool OsLastWasInUse() { return LastErrorInUse(); }
void OsClearLastError() { NoteErrorText(""); }

FileHandle OsOpen(const std::string& name, bool create, bool readOnly, bool exclusive) {
  int flags = (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  if (create) flags |= O_CREAT;
  int fd = ::open(name.c_str(), flags, 0644);
  if (fd < 0) {
    NoteError(errno);
    return kInvalidHandle;
  }
  if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      NoteErrorText("in use by another process", true);
    else
      NoteError(errno);
    ::close(fd);
    return kInvalidHandle;
  }
  // Replace an existing file by an empty one only once the lock is held.
  if (create && ::ftruncate(fd, 0) != 0) {
    NoteError(errno);
    ::close(fd);
    return kInvalidHandle;
  }
  return fd;
}

int32_t OsReadAt(FileHandle h, void* buffer, int32_t count, int64_t offset) {
  if (count < 0 || offset < 0) return -1;
  ssize_t total = 0;
  while (total < count) {  // a regular file reads short only at its end
    ssize_t n = ::pread(static_cast<int>(h), static_cast<char*>(buffer) + total, count - total,
                        static_cast<off_t>(offset + total));
    if (n < 0) {
      if (errno == EINTR) continue;
      NoteError(errno);
      return total > 0 ? static_cast<int32_t>(total) : -1;
    }
    if (n == 0) break;
    total += n;
  }
  return static_cast<int32_t>(total);
}

int32_t OsReadAtShared(FileHandle h, void* buffer, int32_t count, int64_t offset) {
  return OsReadAt(h, buffer, count, offset);
}

int32_t OsWriteAt(FileHandle h, const void* buffer, int32_t count, int64_t offset) {
  if (count < 0 || offset < 0) return -1;
  ssize_t total = 0;
  while (total < count) {
    ssize_t n = ::pwrite(static_cast<int>(h), static_cast<const char*>(buffer) + total, count - total,
                         static_cast<off_t>(offset + total));
    if (n < 0) {
      if (errno == EINTR) continue;
      NoteError(errno);
      return total > 0 ? static_cast<int32_t>(total) : -1;
    }
    if (n == 0) break;
    total += n;
  }
  return static_cast<int32_t>(total);
}

int64_t OsFileSize(FileHandle h) {
  struct stat st{};
  if (::fstat(static_cast<int>(h), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

void OsSetSize(FileHandle h, int64_t size) {
  if (size < 0 || ::ftruncate(static_cast<int>(h), static_cast<off_t>(size)) != 0)
    throw Exception(std::strerror(size < 0 ? EINVAL : errno));
}

bool OsFlush(FileHandle h) {
  if (::fsync(static_cast<int>(h)) == 0) return true;
  NoteError(errno);
  return false;
}

bool OsFlushFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    NoteError(errno);
    return false;
  }
  bool flushed = ::fsync(fd) == 0 || errno == EINVAL;
  if (!flushed) NoteError(errno);
  ::close(fd);
  return flushed;
}

void OsClose(FileHandle h) { ::close(static_cast<int>(h)); }

bool OsFileExists(const std::string& name) {
  struct stat st{};
  return ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool OsDeleteFile(const std::string& name) { return ::unlink(name.c_str()) == 0; }

// The volume's type from statfs, named as the Windows file systems that behave
// alike: FAT volumes as "FAT32", optical ones as "CDFS"/"FS_UDF", and the
// large-file systems as "NTFS".
int64_t GetVolumeMaxFileSize(const std::string& name) {
  const std::string path = ExtractFilePath(name);
  const char* dir = path.empty() ? "." : path.c_str();
  struct statfs st{};
  if (::statfs(dir, &st) != 0) return 0;
  const char* fsName = "";
  switch (static_cast<uint64_t>(st.f_type)) {
    case 0x4d44: fsName = "FAT32"; break;          // vfat, msdos
    case 0x9660: fsName = "CDFS"; break;           // iso9660
    case 0x15013346: fsName = "FS_UDF"; break;     // udf
    case 0xEF53:                                   // ext2/3/4
    case 0x58465342:                               // xfs
    case 0x9123683E:                               // btrfs
    case 0x01021994:                               // tmpfs
    case 0x2FC12FC1:                               // zfs
    case 0xF2F52010:                               // f2fs
    case 0x794C7630:                               // overlay
      fsName = "NTFS";
      break;
    default: break;
  }
  int64_t freeBytes = static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_bsize);
  return MaxFileSizeForFileSystem(fsName, false, freeBytes, OSVersionClass::V5_1);
}

}  // namespace pictavo::platform
