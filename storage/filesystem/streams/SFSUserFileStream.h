// The raw stream over one stored file: it holds one handle of a single file
// system and forwards every stream operation to the facade's handle
// operations, so it sees the stored bytes exactly as they lie in the storage.
// The file system must outlive the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "storage/engine/pages/DataPiece.h"
#include "storage/filesystem/PageRunReader.h"
#include "storage/filesystem/streams/TStream.h"
#include "storage/format/OpenMode.h"

namespace pictavo {

class TSingleFileSystem;

class TSFSUserFileStream : public TStream {
public:
  // mode kModeCreate creates the stored file. Raises when the file cannot be opened.
  TSFSUserFileStream(TSingleFileSystem* fileSystem, const std::string& fileName, uint16_t mode,
                     const std::string& password = {}, const std::string& question = {},
                     const std::string& answer = {});
  ~TSFSUserFileStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  // Read that hands the bytes to write as pieces (TSingleFileSystem::FileReadTo).
  int32_t ReadTo(void* buffer, int32_t count, const std::function<void(const DataPiece*, size_t)>& write);
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, uint16_t origin) override;
  // The facade's result code is dropped; a failure shows in its LastError.
  void SetSize(int64_t newSize) override;

  TSingleFileSystem* FileSystem() const { return FFileSystem; }
  const std::string& FileName() const { return FFileName; }
  int32_t Handle() const { return FHandle; }
  // Tasks on which reads may check and decipher pages beside the transfers;
  // an empty Run reads on the calling thread only.
  void SetRunner(TTaskRunner runner) { FRunner = std::move(runner); }

private:
  TSingleFileSystem* FFileSystem = nullptr;
  std::string FFileName;
  int32_t FHandle = -1;
  TTaskRunner FRunner;
};

}  // namespace pictavo
