// Proof on the Windows build that our find-data record matches the system's.
#include <windows.h>

#include <cstddef>

#include "storage/engine/directory/TSearchRec.h"

namespace pictavo {
// Equal size alone would not reveal two members that changed places, so the offsets are compared
// too; a difference stops the build.
static_assert(sizeof(Win32FindData) == sizeof(WIN32_FIND_DATAA));
static_assert(offsetof(Win32FindData, ftCreationTime) == offsetof(WIN32_FIND_DATAA, ftCreationTime));
static_assert(offsetof(Win32FindData, ftLastAccessTime) == offsetof(WIN32_FIND_DATAA, ftLastAccessTime));
static_assert(offsetof(Win32FindData, ftLastWriteTime) == offsetof(WIN32_FIND_DATAA, ftLastWriteTime));
static_assert(offsetof(Win32FindData, nFileSizeHigh) == offsetof(WIN32_FIND_DATAA, nFileSizeHigh));
static_assert(offsetof(Win32FindData, nFileSizeLow) == offsetof(WIN32_FIND_DATAA, nFileSizeLow));
// The ANSI form of the system record is the one compared, since its name fields hold single bytes,
// as the names copied into cFileName do.
static_assert(offsetof(Win32FindData, cFileName) == offsetof(WIN32_FIND_DATAA, cFileName));
static_assert(offsetof(Win32FindData, cAlternateFileName) == offsetof(WIN32_FIND_DATAA, cAlternateFileName));
}  // namespace pictavo
