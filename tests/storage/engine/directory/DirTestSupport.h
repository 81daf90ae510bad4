// Helpers shared by the directory tests: entries and local FILETIMEs.
#pragma once

#include <cstdint>
#include <string>

#include "storage/engine/directory/TDIRItem.h"

namespace pictavo::test {

inline TDIRItem Entry(const std::string& name, int32_t parent, uint32_t attributes = 0, bool deleted = false) {
  TDIRItem e;
  e.SetName(name);
  e.ParentID = parent;
  e.Attributes = attributes;
  e.Deleted = deleted ? 1 : 0;
  e.FirstMapPageNo = -1;
  return e;
}

// A FILETIME for a wall-clock date and time, without any zone conversion.
inline uint64_t WallFileTime(int y, int m, int d, int hh, int mm, int ss) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = era * 146097 + doe - 719468;  // since 1970-01-01
  const int64_t seconds = days * 86400 + hh * 3600 + mm * 60 + ss + 11644473600;
  return static_cast<uint64_t>(seconds) * 10000000u;
}

inline int32_t Dos(int y, int m, int d, int hh, int mm, int ss) {
  const uint32_t date = static_cast<uint32_t>(((y - 1980) << 9) | (m << 5) | d);
  const uint32_t time = static_cast<uint32_t>((hh << 11) | (mm << 5) | (ss / 2));
  return static_cast<int32_t>((date << 16) | time);
}

}  // namespace pictavo::test
