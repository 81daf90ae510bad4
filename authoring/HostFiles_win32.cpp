// Win32 replacement: CreateFileA with CREATE_NEW, writes at an offset given in
// an OVERLAPPED record, MoveFileExA with MOVEFILE_REPLACE_EXISTING, SetFileTime
// on the renamed file for its time. Files are told apart by their full path
// names.
//
// The temporary name is ".pictavo-PID-N.tmp" in the target's folder. A run
// that was killed leaves its temporary files there; the first replacement in
// a folder deletes every file of that form that can be deleted. A run still
// going holds its own open without delete sharing, so they stay.
#include <windows.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <set>

#include "common/Error.h"
#include "authoring/HostFiles.h"

namespace pictavo::authoring {

namespace {
std::atomic<unsigned> gTemporaryCount{0};

HANDLE H(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// ".pictavo-" digits "-" digits ".tmp".
bool IsTemporaryName(const std::string& name) {
  const std::string prefix = ".pictavo-", suffix = ".tmp";
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const size_t dash = middle.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == middle.size()) return false;
  for (size_t i = 0; i < middle.size(); ++i)
    if (i != dash && !std::isdigit(static_cast<unsigned char>(middle[i]))) return false;
  return true;
}

// Each folder once per process; a folder that cannot be read is left alone.
void RemoveLeftoverTemporaries(const std::filesystem::path& folder) {
  static std::mutex mutex;
  static std::set<std::string> cleaned;
  std::lock_guard<std::mutex> lock(mutex);
  if (!cleaned.insert(folder.string()).second) return;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((folder / ".pictavo-*.tmp").string().c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsTemporaryName(found.cFileName))
      DeleteFileA((folder / found.cFileName).string().c_str());
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

std::string ErrorText(DWORD code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string s = n && text ? std::string(text, n) : "system error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
  return s;
}
}  // namespace

ReplacementFile::ReplacementFile(std::filesystem::path target) : FTarget(std::move(target)), FHandle(-1) {
  const std::filesystem::path folder = FTarget.parent_path().empty() ? "." : FTarget.parent_path();
  RemoveLeftoverTemporaries(folder);
  // The process number and a count keep the name apart from other runs; one
  // taken already (left by a run that was killed) is skipped. While it is open
  // without delete sharing, nothing can be renamed over it.
  for (int attempt = 0; attempt < 100; ++attempt) {
    static const std::string prefix = ".pictavo-" + std::to_string(GetCurrentProcessId()) + "-";
    FTemporary = folder / (prefix + std::to_string(++gTemporaryCount) + ".tmp");
    const HANDLE h = CreateFileA(FTemporary.string().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      FHandle = reinterpret_cast<intptr_t>(h);
      FExists = true;
      return;
    }
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) Raise(ErrorText(code));
  }
  Raise("no free name for a temporary file");
}

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::WriteAt(int64_t offset, const char* data, size_t length) {
  while (length > 0) {
    const DWORD chunk = static_cast<DWORD>(length < 0x40000000u ? length : 0x40000000u);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD done = 0;
    if (!WriteFile(H(FHandle), data, chunk, &done, &at)) Raise(ErrorText(GetLastError()));
    if (done == 0) Raise("nothing written");
    data += done;
    offset += done;
    length -= done;
  }
}

void ReplacementFile::Commit() {
  const HANDLE h = H(FHandle);
  if (FSync && !FlushFileBuffers(h)) {
    const DWORD code = GetLastError();
    Discard();
    Raise(ErrorText(code));
  }
  FHandle = -1;
  if (!CloseHandle(h)) {
    const DWORD code = GetLastError();
    Discard();
    Raise(ErrorText(code));
  }
  if (!MoveFileExA(FTemporary.string().c_str(), FTarget.string().c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD code = GetLastError();
    Discard();
    Raise(ErrorText(code));
  }
  FExists = false;
  if (FWriteTime != 0) SetFileWriteTime(FTarget, FWriteTime);
}

// FILE_FLAG_BACKUP_SEMANTICS opens folders too.
void SetFileWriteTime(const std::filesystem::path& path, uint64_t fileTime) {
  const HANDLE target = CreateFileA(path.string().c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(fileTime);
  time.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
  const bool set = target != INVALID_HANDLE_VALUE && SetFileTime(target, nullptr, nullptr, &time);
  const DWORD code = GetLastError();
  if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
  if (!set) throw Exception("cannot set the time of " + QuotedName(path.string()) + ": " + ErrorText(code));
}

std::optional<uint64_t> FileWriteTime(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.string().c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
}

// Written through: MoveFileExA returns once the rename is on the disk.
void RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  const HANDLE h = CreateFileA(from.string().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  bool done = h != INVALID_HANDLE_VALUE && FlushFileBuffers(h);
  const DWORD code = GetLastError();
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!done) throw Exception("cannot write " + QuotedName(to.string()) + ": " + ErrorText(code));
  done = MoveFileExA(from.string().c_str(), to.string().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!done) throw Exception("cannot write " + QuotedName(to.string()) + ": " + ErrorText(GetLastError()));
}

void ReplacementFile::Discard() {
  if (FHandle != -1) CloseHandle(H(FHandle));
  FHandle = -1;
  if (FExists) DeleteFileA(FTemporary.string().c_str());
  FExists = false;
}

void ReplacementFile::Raise(const std::string& reason) const {
  throw Exception("cannot write " + QuotedName(FTarget.string()) + ": " + reason);
}

std::string FileKey(const std::filesystem::path& path, bool) {
  const std::string name = path.string();
  if (GetFileAttributesA(name.c_str()) == INVALID_FILE_ATTRIBUTES) return {};
  char full[MAX_PATH * 4];
  const DWORD n = GetFullPathNameA(name.c_str(), sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) return {};
  std::string key(full, n);
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace pictavo::authoring
