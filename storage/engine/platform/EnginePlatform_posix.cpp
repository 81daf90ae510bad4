// POSIX side of the engine seam: names compare by the code page's own
// tables; localtime_r/timegm/mktime for times.
#include <algorithm>
#include <ctime>

#include "storage/engine/platform/EnginePlatform.h"

namespace pictavo {

namespace {

// Compares names through the code page's own tables and converts FILETIME values with the C
// library's time functions. Each conversion splits a value into Unix seconds and leftover ticks
// and passes the seconds through calendar fields. The two FILETIME conversions then join the
// result with the same ticks, so the sub-second part survives.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kUnixEpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01

// Splits a FILETIME into whole seconds since 1970 and the ticks left over.
void SplitFileTime(uint64_t fileTime, int64_t& unixSeconds, int64_t& ticks) {
  // The quotient is made signed before the subtraction because times before 1970 give negative
  // seconds: FILETIME 0 gives -11644473600.
  unixSeconds = static_cast<int64_t>(fileTime / kTicksPerSecond) - kUnixEpochSeconds;
  ticks = static_cast<int64_t>(fileTime % kTicksPerSecond);
}

uint64_t JoinFileTime(int64_t unixSeconds, int64_t ticks) {
  return static_cast<uint64_t>((unixSeconds + kUnixEpochSeconds) * kTicksPerSecond + ticks);
}

}  // namespace

int NameCompare(const CodePage& codePage, std::string_view a, std::string_view b) {
  return codePage.Compare(a, b);
}

std::string NameKey(const CodePage& codePage, std::string_view name) { return codePage.Key(name); }

uint64_t LocalFileTimeToUtc(uint64_t localTime) {
  int64_t seconds = 0, ticks = 0;
  SplitFileTime(localTime, seconds, ticks);
  const time_t asUtc = static_cast<time_t>(seconds);
  std::tm fields{};
  if (gmtime_r(&asUtc, &fields) == nullptr) return localTime;
  // gmtime_r has split the value without a zone shift; mktime now reads those fields as local
  // time, and -1 lets it decide whether daylight saving applies.
  fields.tm_isdst = -1;
  const time_t utc = mktime(&fields);
  return utc == static_cast<time_t>(-1) ? localTime : JoinFileTime(static_cast<int64_t>(utc), ticks);
}

uint64_t UtcFileTimeToLocal(uint64_t utcTime) {
  int64_t seconds = 0, ticks = 0;
  SplitFileTime(utcTime, seconds, ticks);
  const time_t utc = static_cast<time_t>(seconds);
  std::tm fields{};
  if (localtime_r(&utc, &fields) == nullptr) return utcTime;
  // timegm reads the local fields as if they were UTC, which turns the local clock back into a
  // count.
  return JoinFileTime(static_cast<int64_t>(timegm(&fields)), ticks);
}

int32_t DosDateTimeFromFileTime(uint64_t utcTime) {
  int64_t seconds = 0, ticks = 0;
  SplitFileTime(utcTime, seconds, ticks);
  const time_t utc = static_cast<time_t>(seconds);
  std::tm t{};
  if (localtime_r(&utc, &t) == nullptr) return 0;
  return engine_platform::PackDosDateTime(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                                          t.tm_sec);
}

}  // namespace pictavo
