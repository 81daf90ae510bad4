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

// A compressed file of at most this size may be read and packed ahead,
// whole, and written with one stream Write; otherwise a file is written in
// pieces (PieceSize), of whole compression blocks when it is compressed.
// Whole blocks appended to a stream land where one Write of them all would
// put them, so where a file's pages and blocks land never depends on the
// piece size, and the pieces can be small enough for a stop request to be
// seen between two of them within a fraction of a second.
constexpr int64_t kWholeWriteLimit = 64 * 1024 * 1024;
// The piece for compression type `type` when threads threads pack its
// blocks: one block a thread, so that a piece takes about as long as one
// block does. A plain file goes in pieces of kPlainPiece (some 4000 pages
// written one by one, a tenth of a second); its page maps grow by the piece,
// so this size is part of where its pages land.
constexpr int64_t kPlainPiece = 16 * 1024 * 1024;
int64_t PieceSize(uint8_t type, int threads = 1);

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

  // Where an item FromInput takes its bytes: up to size bytes into buffer,
  // fewer only at the end of the input (0 there, or when a stop request cut
  // the read short); raises when the input cannot be read. The input is
  // stored exactly as a file of the same bytes would be, a piece at a time,
  // and gets the time it was added.
  std::function<size_t(char* buffer, size_t size)> ReadInput;
  // Told when a replacement happened but left something behind (what the
  // engine says of it), which is no failure.
  std::function<void(const std::string& stored, const std::string& leftover)> OnLeftover;

  // packed: the file read and packed ahead, or not Ready to read it here
  // (Cancelled: a stop came first, and nothing is done). False when
  // cancelled inside the file (nothing of it is left); Progress's Cancelled
  // is polled between pieces of whole blocks. Raises a Failure, or the
  // engine's error.
  bool Add(const AddItem& item, PackAhead::File packed);
  // A folder item, made already: the stored folder takes the host folder's
  // last write time (its entries are made apart from it and leave it be).
  // Raises a Failure when the time cannot be written.
  void KeepFolderTime(const AddItem& folder);

private:
  std::string TemporaryName(const std::string& target);
  void Replace(const std::string& temporary, const AddItem& item);
  void DeleteTemporary(const std::string& temporary);
  void CheckTarget(const std::string& name);
  bool AddFromFile(const std::string& temporary, const AddItem& item);
  void AddPacked(const std::string& temporary, const AddItem& item, PackAhead::File packed);
  // in nullptr: the bytes come from ReadInput, their number known at the end.
  bool Write(std::istream* in, int64_t total, const std::string& temporary, const AddItem& item);
  [[noreturn]] void RaiseStopped(const AddItem& item, int64_t stored) const;

  TSingleFileSystem& FFs;
  uint8_t FType;
  std::string FPassword;
  Progress& FProgress;
  int FTemporaryCount = 0;
};

}  // namespace pictavo::authoring
