// The stream that callers use for one stored file. It owns the stream of the
// file's uncompressed bytes (which decides whether the file lies plain or
// block-compressed), refuses writing and resizing when opened for reading
// only, and hands its progress handler down before every transfer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "storage/filesystem/streams/SFSAdvancedFileStream.h"
#include "storage/filesystem/streams/TStream.h"

namespace pictavo {

class TSingleFileSystem;

class TSFSFileStream : public TStream {
public:
  // mode kModeCreate creates the stored file with compressionType (0: the file
  // system's default); any other mode opens it, and the file's own header
  // decides its form. Low two mode bits 0 open for reading only.
  TSFSFileStream(TSingleFileSystem* fileSystem, const std::string& fileName, uint16_t mode,
                 const std::string& password = {}, const std::string& question = {}, const std::string& answer = {},
                 uint8_t compressionType = 0);
  ~TSFSFileStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, uint16_t origin) override;
  void SetSize(int64_t newSize) override;

  TSFSAdvancedFileStream& Stream() { return *FStream; }
  uint16_t Mode() const { return FMode; }
  const std::string& FileName() const { return FFileName; }
  const std::string& Password() const { return FPassword; }
  bool ReadOnly() const { return FReadOnly; }

  // Takes effect at the next Read or Write; Sender is the inner stream.
  TProgressEvent OnProgress;

private:
  std::unique_ptr<TSFSAdvancedFileStream> FStream;
  uint16_t FMode = 0;
  std::string FFileName;
  std::string FPassword;
  bool FReadOnly = false;
};

}  // namespace pictavo
