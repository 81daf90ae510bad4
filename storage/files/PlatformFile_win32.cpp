// Win32 implementation of the file seam: CreateFileA with share modes,
// reads and writes at offsets (the file pointer set first), SetEndOfFile,
// FlushFileBuffers; GetVolumeInformationA and
// the system's version for the greatest file size of a volume.
#include "storage/files/PlatformFile.h"

#include "storage/files/LastErrorText.h"
#include "storage/files/VolumeTable.h"
#include "common/Error.h"

#include <windows.h>

namespace pictavo::platform {

namespace {
HANDLE H(FileHandle h) { return reinterpret_cast<HANDLE>(h); }

std::string LastErrorText() {
  DWORD code = GetLastError();
  char* text = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string s = n && text ? std::string(text, n) : "System error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// The reasons people meet most in the words the POSIX build uses for them.
void NoteError() {
  switch (GetLastError()) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: NoteErrorText("in use by another process", true); break;
    case ERROR_ACCESS_DENIED: NoteErrorText("Permission denied"); break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: NoteErrorText("No such file or directory"); break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: NoteErrorText("No space left on device"); break;
    case ERROR_FILENAME_EXCED_RANGE: NoteErrorText("File name too long"); break;
    default: NoteErrorText(LastErrorText());
  }
}
}  // namespace

std::string OsLastError() { return NotedErrorText(); }
bool OsLastWasInUse() { return LastErrorInUse(); }
void OsClearLastError() { NoteErrorText(""); }

FileHandle OsOpen(const std::string& name, bool create, bool readOnly, bool exclusive) {
  DWORD access = readOnly ? GENERIC_READ : (GENERIC_READ | GENERIC_WRITE);
  DWORD share = exclusive ? 0 : (FILE_SHARE_READ | FILE_SHARE_WRITE);
  DWORD disposition = create ? CREATE_ALWAYS : OPEN_EXISTING;
  HANDLE h = CreateFileA(name.c_str(), access, share, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    NoteError();
    return kInvalidHandle;
  }
  return reinterpret_cast<FileHandle>(h);
}

// The handle's own file pointer is set first and the transfer made from
// there: a ReadFile or WriteFile that names its offset in an OVERLAPPED took
// five times as long for the plug-in's many small reads under Wine.
namespace {
bool MoveTo(FileHandle h, int64_t offset) {
  LARGE_INTEGER at;
  at.QuadPart = offset;
  if (SetFilePointerEx(H(h), at, nullptr, FILE_BEGIN)) return true;
  NoteError();
  return false;
}
}  // namespace

int32_t OsReadAt(FileHandle h, void* buffer, int32_t count, int64_t offset) {
  if (count < 0 || offset < 0 || !MoveTo(h, offset)) return -1;
  DWORD done = 0;
  if (!::ReadFile(H(h), buffer, static_cast<DWORD>(count), &done, nullptr)) {
    NoteError();
    return -1;
  }
  return static_cast<int32_t>(done);
}

// A synchronous handle serialises the calls; each names its own offset.
int32_t OsReadAtShared(FileHandle h, void* buffer, int32_t count, int64_t offset) {
  if (count < 0 || offset < 0) return -1;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD done = 0;
  if (!::ReadFile(H(h), buffer, static_cast<DWORD>(count), &done, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    NoteError();
    return -1;
  }
  return static_cast<int32_t>(done);
}

int32_t OsWriteAt(FileHandle h, const void* buffer, int32_t count, int64_t offset) {
  if (count < 0 || offset < 0 || !MoveTo(h, offset)) return -1;
  DWORD done = 0;
  if (!::WriteFile(H(h), buffer, static_cast<DWORD>(count), &done, nullptr)) {
    NoteError();
    return -1;
  }
  return static_cast<int32_t>(done);
}

int64_t OsFileSize(FileHandle h) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(H(h), &size)) return -1;
  return size.QuadPart;
}

void OsSetSize(FileHandle h, int64_t size) {
  LARGE_INTEGER at;
  at.QuadPart = size;
  if (!SetFilePointerEx(H(h), at, nullptr, FILE_BEGIN) || !::SetEndOfFile(H(h))) throw Exception(LastErrorText());
}

bool OsFlush(FileHandle h) {
  if (FlushFileBuffers(H(h))) return true;
  NoteError();
  return false;
}

bool OsFlushFolder(const std::string& folder) {
  // A folder is opened as a file only with backup semantics, and
  // FlushFileBuffers wants a handle with write access.
  HANDLE h = CreateFileA(folder.empty() ? "." : folder.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED) return true;  // not ours to flush: see PlatformFile.h
    NoteError();
    return false;
  }
  bool flushed = FlushFileBuffers(h) != 0;
  if (!flushed) {
    const DWORD code = GetLastError();
    flushed = code == ERROR_INVALID_FUNCTION || code == ERROR_ACCESS_DENIED;
    if (!flushed) NoteError();
  }
  CloseHandle(h);
  return flushed;
}

void OsClose(FileHandle h) { CloseHandle(H(h)); }

bool OsFileExists(const std::string& name) {
  DWORD a = GetFileAttributesA(name.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool OsDeleteFile(const std::string& name) { return ::DeleteFileA(name.c_str()) != 0; }

int64_t GetVolumeMaxFileSize(const std::string& name) {
  OSVERSIONINFOA vi{};
  vi.dwOSVersionInfoSize = sizeof vi;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExA(&vi);
#pragma GCC diagnostic pop
  OSVersionClass version = ClassifyOSVersion(vi.dwMajorVersion, vi.dwMinorVersion);

  // The root of the file's drive ("C:\"); a name without a drive means the
  // root of the current drive.
  std::string root;
  if (name.size() >= 2 && name[1] == ':') root = name.substr(0, 2) + "\\";
  else root = "\\";
  char fsName[MAX_PATH + 1] = {};
  if (!GetVolumeInformationA(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fsName,
                             sizeof fsName))
    return 0;
  bool floppy = root.size() == 3 && (root[0] == 'A' || root[0] == 'a' || root[0] == 'B' || root[0] == 'b');
  ULARGE_INTEGER freeForCaller{};
  int64_t freeBytes = 0;
  if (GetDiskFreeSpaceExA(root.c_str(), &freeForCaller, nullptr, nullptr))
    freeBytes = static_cast<int64_t>(freeForCaller.QuadPart);
  return MaxFileSizeForFileSystem(fsName, floppy, freeBytes, version);
}

}  // namespace pictavo::platform
