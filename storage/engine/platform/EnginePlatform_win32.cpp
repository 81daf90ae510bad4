// Win32 side of the engine seam: the user locale's case-insensitive collation
// for names in the ANSI code page and the system's own time conversions.
#include <windows.h>

#include <algorithm>

#include "storage/engine/platform/EnginePlatform.h"

namespace pictavo {

namespace {

uint64_t FromFileTime(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME ToFileTime(uint64_t value) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(value);
  ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return ft;
}

int ByteCompare(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

namespace {
// The locale's collation reads 8-bit text in the ANSI code page; names of any
// other code page compare by that code page's own tables.
bool IsAnsiCodePage(const CodePage& codePage) { return codePage.Number() == static_cast<int>(GetACP()); }
}  // namespace

int NameCompare(const CodePage& codePage, std::string_view a, std::string_view b) {
  if (!IsAnsiCodePage(codePage)) return codePage.Compare(a, b);
  if (a.empty() || b.empty()) return ByteCompare(a, b);
  const int r = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                               b.data(), static_cast<int>(b.size()));
  if (r == 0) return ByteCompare(a, b);  // the call failed: byte order is still a total order
  return r - CSTR_EQUAL;
}

// Sort keys compare as CompareStringA compares the names under the same flags.
std::string NameKey(const CodePage& codePage, std::string_view name) {
  if (!IsAnsiCodePage(codePage)) return codePage.Key(name);
  if (name.empty()) return std::string();
  const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
  const int n = static_cast<int>(name.size());
  char buffer[1024];
  int size = LCMapStringA(LOCALE_USER_DEFAULT, flags, name.data(), n, buffer, sizeof(buffer));
  if (size > 0) return std::string(buffer, static_cast<size_t>(size));
  size = LCMapStringA(LOCALE_USER_DEFAULT, flags, name.data(), n, nullptr, 0);
  if (size <= 0) return "\x01" + std::string(name);  // no key: the bytes themselves, apart from real keys
  std::string key(static_cast<size_t>(size), '\0');
  LCMapStringA(LOCALE_USER_DEFAULT, flags, name.data(), n, key.data(), size);
  return key;
}

uint64_t LocalFileTimeToUtc(uint64_t localTime) {
  const FILETIME local = ToFileTime(localTime);
  FILETIME utc;
  return LocalFileTimeToFileTime(&local, &utc) ? FromFileTime(utc) : localTime;
}

uint64_t UtcFileTimeToLocal(uint64_t utcTime) {
  const FILETIME utc = ToFileTime(utcTime);
  FILETIME local;
  return FileTimeToLocalFileTime(&utc, &local) ? FromFileTime(local) : utcTime;
}

// FileTimeToDosDateTime is not used: not every implementation refuses years
// past 2107, and both builds must give 0 there.
int32_t DosDateTimeFromFileTime(uint64_t utcTime) {
  const FILETIME utc = ToFileTime(utcTime);
  FILETIME local;
  SYSTEMTIME t;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &t)) return 0;
  return engine_platform::PackDosDateTime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

}  // namespace pictavo
