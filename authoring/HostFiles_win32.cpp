// Win32 replacement: CreateFileW with CREATE_NEW, writes at an offset given in
// an OVERLAPPED record, MoveFileExW with MOVEFILE_REPLACE_EXISTING, SetFileTime
// on the renamed file for its time. Files are told apart by their full path
// names. Host paths go to the wide-character API as the UTF-16 that
// std::filesystem::path holds, so that no character of a name is lost to the
// ANSI code page; texts for messages are UTF-8.
//
// The temporary name is ".pictavo-PID-N.tmp" in the target's folder. A run
// that was killed leaves its temporary files there; the first replacement in
// a folder deletes every file of that form that can be deleted. A run still
// going holds its own open without delete sharing, so they stay.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "common/Error.h"
#include "authoring/HostFiles.h"

namespace pictavo::authoring {

namespace {
std::atomic<unsigned> gTemporaryCount{0};

HANDLE H(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::string Utf8Of(const wchar_t* text, size_t length) {
  if (length == 0) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring WideOf(const std::string& text, UINT codePage, DWORD flags) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// The text in the ANSI code page, exactly: nothing when a character has no
// place there (no best-fit look-alike, which would name another file).
std::optional<std::string> AnsiOf(const std::wstring& text) {
  if (text.empty()) return std::string();
  BOOL lost = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, &lost);
  if (n <= 0 || lost) return std::nullopt;
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                      &lost);
  if (lost || WideOf(out, CP_ACP, 0) != text) return std::nullopt;
  return out;
}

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
  static std::set<std::wstring> cleaned;
  std::lock_guard<std::mutex> lock(mutex);
  if (!cleaned.insert(folder.native()).second) return;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder / L".pictavo-*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsTemporaryName(Utf8Of(found.cFileName, wcslen(found.cFileName))))
      DeleteFileW((folder / found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

std::string ErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string s = n && text ? Utf8Of(text, n) : "system error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
  return s;
}
}  // namespace

std::filesystem::path HostPath(const std::string& text) {
  if (text.empty()) return {};
  std::wstring wide = WideOf(text, CP_UTF8, MB_ERR_INVALID_CHARS);
  if (wide.empty()) wide = WideOf(text, CP_ACP, 0);
  return std::filesystem::path(wide);
}

std::string HostPathText(const std::filesystem::path& path) {
  return Utf8Of(path.native().data(), path.native().size());
}

std::optional<std::string> EngineFileName(const std::filesystem::path& path) {
  if (std::optional<std::string> ansi = AnsiOf(path.native())) return ansi;
  const DWORD n = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::vector<wchar_t> shortName(n);
  const DWORD length = GetShortPathNameW(path.c_str(), shortName.data(), n);
  if (length == 0 || length >= n) return std::nullopt;
  return AnsiOf(std::wstring(shortName.data(), length));
}

std::filesystem::path EngineFilePath(const std::string& name) { return std::filesystem::path(WideOf(name, CP_ACP, 0)); }

ReplacementFile::ReplacementFile(std::filesystem::path target) : FTarget(std::move(target)), FHandle(-1) {
  const std::filesystem::path folder = FTarget.parent_path().empty() ? "." : FTarget.parent_path();
  RemoveLeftoverTemporaries(folder);
  // The process number and a count keep the name apart from other runs; one
  // taken already (left by a run that was killed) is skipped. While it is open
  // without delete sharing, nothing can be renamed over it.
  for (int attempt = 0; attempt < 100; ++attempt) {
    static const std::string prefix = ".pictavo-" + std::to_string(GetCurrentProcessId()) + "-";
    FTemporary = folder / (prefix + std::to_string(++gTemporaryCount) + ".tmp");
    const HANDLE h = CreateFileW(FTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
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
  if (!MoveFileExW(FTemporary.c_str(), FTarget.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD code = GetLastError();
    Discard();
    Raise(ErrorText(code));
  }
  FExists = false;
  if (FWriteTime != 0) SetFileWriteTime(FTarget, FWriteTime);
}

// FILE_FLAG_BACKUP_SEMANTICS opens folders too.
void SetFileWriteTime(const std::filesystem::path& path, uint64_t fileTime) {
  const HANDLE target = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(fileTime);
  time.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
  const bool set = target != INVALID_HANDLE_VALUE && SetFileTime(target, nullptr, nullptr, &time);
  const DWORD code = GetLastError();
  if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
  if (!set) throw Exception("cannot set the time of " + QuotedName(HostPathText(path)) + ": " + ErrorText(code));
}

std::optional<uint64_t> FileWriteTime(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
}

// Written through: MoveFileExW returns once the rename is on the disk.
void RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  const HANDLE h = CreateFileW(from.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  bool done = h != INVALID_HANDLE_VALUE && FlushFileBuffers(h);
  const DWORD code = GetLastError();
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!done) throw Exception("cannot write " + QuotedName(HostPathText(to)) + ": " + ErrorText(code));
  done = MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!done) throw Exception("cannot write " + QuotedName(HostPathText(to)) + ": " + ErrorText(GetLastError()));
}

void ReplacementFile::Discard() {
  if (FHandle != -1) CloseHandle(H(FHandle));
  FHandle = -1;
  if (FExists) DeleteFileW(FTemporary.c_str());
  FExists = false;
}

void ReplacementFile::Raise(const std::string& reason) const {
  throw Exception("cannot write " + QuotedName(HostPathText(FTarget)) + ": " + reason);
}

// The full path with its long names (a short 8.3 name, which the engine may
// have been given, names the same file), upper-cased as the file system
// compares names.
std::string FileKey(const std::filesystem::path& path, bool) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return {};
  std::vector<wchar_t> full(MAX_PATH * 4);
  DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n == 0 || n >= full.size()) return {};
  std::vector<wchar_t> longName(full.size());
  const DWORD m = GetLongPathNameW(full.data(), longName.data(), static_cast<DWORD>(longName.size()));
  if (m > 0 && m < longName.size()) {
    full.swap(longName);
    n = m;
  }
  CharUpperBuffW(full.data(), n);
  return Utf8Of(full.data(), n);
}

// The process's affinity mask.
int UsableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  int count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    for (; process != 0; process &= process - 1) ++count;
  }
  if (count > 0) return count;
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace pictavo::authoring
