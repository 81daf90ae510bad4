// The engine's result codes. Operations return 0 (or a count, an entry number,
// a handle) on success and one of these negative codes otherwise, directly or
// in the LastError of the manager that failed. The file system hands the
// codes of the layers below it on unchanged, so all of them are one space.
#pragma once

#include <cstdint>

namespace pictavo {

// ---- directory lookups and searches, file-system handle operations ----
// Not a failure: the path names the root folder (the ParentID of its entries).
constexpr int32_t kDirRoot = -1;
// No such stored file, or it cannot be opened as asked.
constexpr int32_t sfsNotFound = -1;
// The path cannot be resolved: empty, malformed, or a name that no entry has.
constexpr int32_t kDirBadPath = -2;
// The name exists, but not in the folder the path leads to.
constexpr int32_t kDirNotInFolder = -3;
// FindNext on a search that has been closed.
constexpr int32_t kDirSearchClosed = -4;
// A search has found nothing (more).
constexpr int32_t kDirNoMoreEntries = -5;
// No open stored file has this handle.
constexpr int32_t sfsBadHandle = -6;

// ---- page reads and writes (TPageFileManager::LastError) ----
constexpr int32_t peHeaderRead = -7;  // the page header lies beyond the end of the file
constexpr int32_t peHeaderWrite = -8;
constexpr int32_t peDataRead = -9;  // the data area is cut short by the end of the file
constexpr int32_t peDataWrite = -10;
constexpr int32_t peChecksum = -11;  // the data area does not match its checksum
constexpr int32_t peDecipher = -12;
constexpr int32_t peEncipher = -13;
// The page is not of the kind its reader expects: another page type (a
// zeroed area reads as type 0), or no cipher where the storage or the stored
// file has one, or the reverse.
constexpr int32_t pePageKind = -14;

// ---- stored files and allocation ----
// The stored file is open.
constexpr int32_t sfsFileInUse = -16;
// The storage could not grow by the pages asked for.
constexpr int32_t sfsNoFreeSpace = -17;

}  // namespace pictavo
