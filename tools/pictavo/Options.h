// What each command was asked to do, as parsed from the command line, and the
// parsing of the values that CLI11 cannot check by itself (compression types).
// A UsageError leaves the tool with exit status 2, like CLI11's own errors.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Error.h"

namespace pictavo::tool {

class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A failure already in the tool's words ("STORE: reason"), passed on as it is.
class WordedError : public Exception {
public:
  using Exception::Exception;
};

// How to reach an existing storage: its file and where its password comes from.
struct StorageOptions {
  std::string Store;
  std::optional<std::string> PasswordFile;
};

struct CreateOptions {
  std::string Store;
  std::optional<std::string> PasswordFile;
  std::optional<std::string> Question;
  std::optional<std::string> AnswerFile;
  std::optional<std::string> Compression;
  std::optional<int64_t> PartSize;
  bool Force = false;
};

struct AddOptions {
  StorageOptions Storage;
  std::vector<std::string> Files;
  std::optional<std::string> Name;
  std::optional<std::string> Compression;
  std::optional<std::string> FilePasswordFile;
  bool Update = false;         // --update: only what is new or changed (size or last write time)
  bool DeleteMissing = false;  // --delete-missing: with --update, remove what the folders no longer have
};

struct MkdirOptions {
  StorageOptions Storage;
  std::string Folder;
  bool Parents = false;  // make missing folders above it; an existing folder is no error
};

struct ListOptions {
  StorageOptions Storage;
  std::optional<std::string> Folder;  // or a pattern of names in a folder
  bool Long = false;
  bool Recursive = false;  // walk the folders below, naming entries by their paths
};

struct CatOptions {
  StorageOptions Storage;
  std::string Name;
  std::optional<std::string> FilePasswordFile;
};

struct ExtractOptions {
  StorageOptions Storage;
  std::vector<std::string> Names;
  std::string Directory = ".";
  std::optional<std::string> FilePasswordFile;
  bool Replace = false;  // -y: replace existing files without asking
  bool Keep = false;     // -n: leave existing files alone
  bool Sync = false;     // --sync: each file's data on the disk before it takes its name
};

struct RemoveOptions {
  StorageOptions Storage;
  std::vector<std::string> Names;
  bool Recursive = false;  // folders go with everything they hold
};

struct CheckOptions {
  StorageOptions Storage;
  std::optional<std::string> FilePasswordFile;  // opens the blocks of files with their own password
  bool Repair = false;  // finish what interrupted commands left, when that is all the check finds
};

struct MoveOptions {
  StorageOptions Storage;
  std::vector<std::string> Names;  // the sources, then the destination
};

struct PasswdOptions {
  StorageOptions Storage;
  std::optional<std::string> File;              // a stored file's own password instead of the storage's
  std::optional<std::string> FilePasswordFile;  // the stored file's present password
  std::optional<std::string> NewPasswordFile;
  bool Remove = false;  // no password from now on
  std::optional<std::string> Question;
  std::optional<std::string> AnswerFile;
};

// Settings that every command shares.
struct CommonOptions {
  bool Quiet = false;
  bool Verbose = false;  // name each file or folder processed on standard output
  // Of the stored names (StoredNames.h); none: the system's (the ANSI code
  // page on Windows, 1252 elsewhere).
  std::optional<int> CodePage;
};

// A size in bytes: a number, or one followed by K, M or G (powers of 1024;
// a B after them is allowed: "10M", "64KB"). nullopt for anything else.
std::optional<int64_t> ParseSize(const std::string& text);

// A compression type code 0 to 9 or its name (store, zlib-fast, zlib,
// zlib-max, bzip2-fast, bzip2, bzip2-max, ppmd-fast, ppmd, ppmd-max).
uint8_t ParseCompressionType(const std::string& text);
// The name of a type code; the number itself for codes without a name.
std::string CompressionTypeName(uint8_t type);
// "0 store, 1 zlib-fast, ..." for help texts.
std::string CompressionTypeList();

}  // namespace pictavo::tool
