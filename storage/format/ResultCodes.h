// The engine's result codes. Operations return 0 (or a count, an entry number,
// a handle) on success and one of these negative codes otherwise, directly or
// in the LastError of the manager that failed. The file system hands the
// codes of the layers below it on unchanged, so all of them are one space of
// int32_t values; each enumeration names the codes of one layer, and
// ResultCode gives the value that is returned and stored.
#pragma once

#include <cstdint>

namespace pictavo {

// Not a result code: the ParentID of the root folder's entries, which a path
// lookup returns for the root itself.
constexpr int32_t kDirRoot = -1;

// Directory lookups and searches.
enum class DirResult : int32_t {
  BadPath = -2,        // empty, malformed, or a name that no entry has
  NotInFolder = -3,    // the name exists, but not in the folder the path leads to
  SearchClosed = -4,   // FindNext on a search that has been closed
  NoMoreEntries = -5,  // a search has found nothing (more)
};

// Stored files: file-system handle operations and allocation.
enum class FileResult : int32_t {
  NotFound = -1,      // no such stored file, or it cannot be opened as asked
  BadHandle = -6,     // no open stored file has this handle
  InUse = -16,        // the stored file is open
  NoFreeSpace = -17,  // the storage could not grow by the pages asked for
};

// Page reads and writes (TPageFileManager::LastError).
enum class PageResult : int32_t {
  HeaderRead = -7,  // the page header lies beyond the end of the file
  HeaderWrite = -8,
  DataRead = -9,  // the data area is cut short by the end of the file
  DataWrite = -10,
  Checksum = -11,  // the data area does not match its checksum
  Decipher = -12,
  Encipher = -13,
  // The page is not of the kind its reader expects: another page type (a
  // zeroed area reads as type 0), or no cipher where the storage or the
  // stored file has one, or the reverse.
  PageKind = -14,
};

template <class Result>
constexpr int32_t ResultCode(Result result) {
  return static_cast<int32_t>(result);
}

}  // namespace pictavo
