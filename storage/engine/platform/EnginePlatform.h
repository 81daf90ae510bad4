// The storage engine's small platform seam: comparison of names in the
// storage's code page (storage/files/CodePage.h), the time
// conversions that directory entries need (their clock is the storage's
// environment, storage/files/Env.h). Everything else in the engine is
// platform-free.
//
// Times are Windows FILETIME values: 100-ns units since 1601-01-01, in UTC
// unless a name says local. A DOS date and time packs a local time as
//   bits 31-25 year-1980, 24-21 month, 20-16 day, 15-11 hour, 10-5 minute,
//   4-0 second div 2.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/files/CodePage.h"

namespace pictavo {

// Case-insensitive comparison of 8-bit names in a code page: -1, 0 or +1.
// On Windows, names in the system's ANSI code page compare by the user
// locale's collation, as the plug-in's system does; every other code page,
// and every code page elsewhere, compares as Windows' ordinal comparison
// ignoring case does (CodePage::Compare), so that the same pairs of names
// count as equal on both builds.
int NameCompare(const CodePage& codePage, std::string_view a, std::string_view b);

// A canonical key of a name: two names have equal keys exactly when
// NameCompare finds them equal, so keys can be hashed. Windows: the locale's
// case-insensitive sort key for the ANSI code page; else CodePage::Key.
std::string NameKey(const CodePage& codePage, std::string_view name);

uint64_t LocalFileTimeToUtc(uint64_t localTime);
uint64_t UtcFileTimeToLocal(uint64_t utcTime);

// The local DOS date (high half) and time (low half) of a UTC FILETIME; 0 when
// the local time lies outside the DOS range 1980-2107.
int32_t DosDateTimeFromFileTime(uint64_t utcTime);

namespace engine_platform {
// Packs a local date and time; 0 outside 1980-01-01 .. 2107-12-31.
int32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second);
}  // namespace engine_platform

}  // namespace pictavo
