// The switch's file calls on Windows: no sharing for exclusive use, as the
// storage's own files take it; FlushFileBuffers for files; MoveFileExA with
// MOVEFILE_WRITE_THROUGH, which returns only once the rename is on the disk,
// so that folders need no flush of their own. A file open here cannot be
// renamed over, so the old storage is closed before the renames and the
// record, held without sharing, keeps the tool's other runs out meanwhile.
#include <windows.h>

#include <string>

#include "storage/files/PlatformFile.h"
#include "storage/files/SwitchFiles.h"

namespace pictavo::platform::switchfiles {

namespace {
thread_local std::string tReason;
thread_local bool tInUse = false;

HANDLE H(Handle h) { return reinterpret_cast<HANDLE>(h); }

bool Fail() {
  const DWORD code = GetLastError();
  tInUse = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
  if (tInUse) {
    tReason = "in use by another process";
    return false;
  }
  char* text = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  tReason = n && text ? std::string(text, n) : "system error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!tReason.empty() && (tReason.back() == '\n' || tReason.back() == '\r' || tReason.back() == ' ' ||
                              tReason.back() == '.'))
    tReason.pop_back();
  return false;
}

Handle Open(const std::string& name, DWORD access, DWORD disposition) {
  const HANDLE h = CreateFileA(name.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Fail();
    return kNone;
  }
  return reinterpret_cast<Handle>(h);
}

bool WriteAll(HANDLE h, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (!WriteFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr)) return Fail();
    if (n == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return Fail();
    }
    done += n;
  }
  return true;
}
}  // namespace

std::string LastReason() { return tReason; }
bool LastWasInUse() { return tInUse; }
void NoteReason(const std::string& reason) {
  tReason = reason;
  tInUse = false;
}

// The record is opened with the right to remove it (RemoveHeld).
Handle OpenHeld(const std::string& name, bool writable) {
  return Open(name, (writable ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ) | DELETE, OPEN_EXISTING);
}

Handle PublishHeld(const std::string&, const std::string& finalName, const std::string& bytes) {
  // Created without sharing, the record cannot be opened by anyone before
  // it is complete; one cut short by a kill is told by its length.
  const Handle h = Open(finalName, GENERIC_READ | GENERIC_WRITE | DELETE, CREATE_NEW);
  if (h == kNone) return kNone;
  if (!WriteAll(H(h), bytes) || !FlushFileBuffers(H(h))) {
    if (tReason.empty()) Fail();
    const std::string reason = tReason;
    CloseHandle(H(h));
    DeleteFileA(finalName.c_str());
    tReason = reason;
    return kNone;
  }
  return h;
}

bool RecordWrittenInPlace() { return true; }

bool ReadAll(Handle h, std::string& bytes) {
  bytes.clear();
  char buffer[4096];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(H(h), buffer, sizeof buffer, &n, nullptr)) return Fail();
    if (n == 0) return true;
    bytes.append(buffer, n);
    if (bytes.size() > (1u << 20)) return true;
  }
}

bool Flush(Handle h) { return FlushFileBuffers(H(h)) || Fail(); }

void Close(Handle h) { CloseHandle(H(h)); }

bool RemoveHeld(Handle h, const std::string& name) {
  // Marked for removal through the handle that holds it; where the system
  // does not offer that, closed and removed by name.
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  const bool marked = SetFileInformationByHandle(H(h), FileDispositionInfo, &disposition, sizeof disposition);
  CloseHandle(H(h));
  return marked || DeleteFileA(name.c_str()) || Fail();
}

bool FlushFolder(const std::string&) { return true; }

bool Rename(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) || Fail();
}

bool Remove(const std::string& name) { return DeleteFileA(name.c_str()) || Fail(); }

std::string Identity(const std::string& name) {
  const HANDLE h = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(h, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(h);
  if (!ok) return {};
  return std::to_string(info.dwVolumeSerialNumber) + ":" +
         std::to_string(static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow);
}

int64_t Size(const std::string& name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data)) return -1;
  return static_cast<int64_t>(static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
}

// A file held without sharing can be neither removed nor replaced.
bool StillNamed(Handle, const std::string&) { return true; }

uint32_t ProcessId() { return static_cast<uint32_t>(GetCurrentProcessId()); }

}  // namespace pictavo::platform::switchfiles
