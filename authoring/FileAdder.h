// Adding one host file to a storage so that nothing is lost on the way: the
// new stored file is written under a name of its own in the target's folder
// and takes the target's place only when it is whole. A failure or a cancel
// leaves an older stored file of that name as it was and nothing
// half-written under the name; the stored file keeps the host file's last
// write time.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string>

#include "authoring/PackAhead.h"
#include "authoring/Progress.h"
#include "storage/filesystem/SingleFileSystem.h"

namespace pictavo::authoring {

// A file of at most this size is written with one stream Write (and may be
// read and packed ahead, whole); a larger one in pieces of whole compression
// blocks that fit in this size, so that where its pages and blocks land never
// depends on a buffer size.
constexpr int64_t kWholeWriteLimit = 64 * 1024 * 1024;
// The piece of a larger file for compression type `type`.
int64_t PieceSize(uint8_t type);

// Why a host file cannot be read, in the system's words where it has them
// ("No such file or directory"); call it right after the failure.
std::string HostFileReason(const std::string& file);

// One host file or folder and the stored name it goes to ("\a\b").
struct AddItem {
  std::string HostFile;  // "" for a folder that could not be read whole
  std::string StoredName;
  bool Folder = false;
  int64_t Size = 0;        // the host file's size when planned
  bool FromInput = false;  // the bytes come from FileAdder::ReadInput
  bool Refused = false;    // its name has no place in the code page: named, left out
};

class FileAdder {
public:
  FileAdder(TSingleFileSystem& fs, uint8_t type, std::string password, Progress& progress)
      : FFs(fs), FType(type), FPassword(std::move(password)), FProgress(progress) {}

  // Where an item FromInput takes its bytes, read to the end first, so that
  // it is stored exactly as a file of the same bytes would be; it gets the
  // time it was added.
  std::function<std::string()> ReadInput;
  // Told when a replacement happened but left something behind (what the
  // engine says of it), which is no failure.
  std::function<void(const std::string& stored, const std::string& leftover)> OnLeftover;

  // packed: the file read and packed ahead, or not Ready to read it here.
  // False when cancelled inside the file (nothing of it is left). Raises a
  // Failure, or the engine's error.
  bool Add(const AddItem& item, PackAhead::File packed);

private:
  std::string TemporaryName(const std::string& target);
  void Replace(const std::string& temporary, const AddItem& item);
  void DeleteTemporary(const std::string& temporary);
  void CheckTarget(const std::string& name);
  bool AddFromFile(const std::string& temporary, const AddItem& item);
  void AddPacked(const std::string& temporary, const AddItem& item, PackAhead::File packed);
  bool Write(std::istream& in, int64_t total, const std::string& temporary, const AddItem& item);
  [[noreturn]] void RaiseStopped(const AddItem& item, int64_t stored) const;

  TSingleFileSystem& FFs;
  uint8_t FType;
  std::string FPassword;
  Progress& FProgress;
  int FTemporaryCount = 0;
};

}  // namespace pictavo::authoring
