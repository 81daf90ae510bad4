// The search record that directory searches fill, and Win32Data in the byte
// layout of the Windows WIN32_FIND_DATAA structure (320 bytes, 4-byte aligned)
// on every build:
//   0 attributes  4 creation time  12 last access  20 last write
//  28 size high  32 size low  36, 40 reserved  44 file name (260)
// 304 alternate name (14)  318 padding (2)
// The search record lives in memory only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pictavo {

struct FileTime {
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;
};

struct Win32FindData {
  uint32_t dwFileAttributes = 0;
  FileTime ftCreationTime;
  FileTime ftLastAccessTime;
  FileTime ftLastWriteTime;
  uint32_t nFileSizeHigh = 0;
  uint32_t nFileSizeLow = 0;
  uint32_t dwReserved0 = 0;
  uint32_t dwReserved1 = 0;
  char cFileName[260] = {};
  char cAlternateFileName[14] = {};
};
static_assert(sizeof(Win32FindData) == 320);
static_assert(offsetof(Win32FindData, ftLastWriteTime) == 20);
static_assert(offsetof(Win32FindData, cFileName) == 44);
static_assert(offsetof(Win32FindData, cAlternateFileName) == 304);

struct TSearchRec {
  int32_t DosDateTime = 0;  // local DOS date (high half) and time (low half)
  int32_t SizeLow = 0;
  int32_t Attributes = 0;
  std::string Name;
  int32_t ExcludeMask = 0;   // entries with one of these attribute bits are skipped
  int32_t SearchSlot = -1;   // the search's list in the directory table
  Win32FindData Win32Data;
};

}  // namespace pictavo
