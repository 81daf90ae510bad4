#include "storage/filesystem/streams/SFSFileStream.h"

#include "common/Error.h"
#include "storage/format/OpenMode.h"

namespace pictavo {

// Only a new file takes the question, the answer and the compression type: an
// existing file's form is read from its own header.
TSFSFileStream::TSFSFileStream(TSingleFileSystem* fileSystem, const std::string& fileName, uint16_t mode,
                               const std::string& password, const std::string& question, const std::string& answer,
                               uint8_t compressionType)
    : FFileName(fileName), FPassword(password), FReadOnly((mode & kModeAccess) == kReadOnly) {
  // The whole mode word is compared here, while FReadOnly looks at the low two bits: 0xFFFF & 3 is
  // 3, so a created file is writable, but 0x0010 & 3 is 0, so exclusive use alone stays read only.
  if (mode == kModeCreate)
    FStream = std::make_unique<TSFSAdvancedFileStream>(fileSystem, fileName, mode, password, question, answer,
                                                       compressionType);
  else
    FStream = std::make_unique<TSFSAdvancedFileStream>(fileSystem, fileName, mode, password, std::string(),
                                                       std::string(), 0);
  FStream->OnProgress = OnProgress;
  FMode = mode;
}

TSFSFileStream::~TSFSFileStream() = default;

int32_t TSFSFileStream::Read(void* buffer, int32_t count) {
  // Callers may replace the public OnProgress between calls, so the inner stream's copy is renewed
  // each time.
  FStream->OnProgress = OnProgress;
  return FStream->Read(buffer, count);
}

int32_t TSFSFileStream::Write(const void* buffer, int32_t count) {
  if (FReadOnly) throw Exception("TSFSFileStream.Write", "file is in read only mode.", ErrorKind::Damaged);
  FStream->OnProgress = OnProgress;
  return FStream->Write(buffer, count);
}

int64_t TSFSFileStream::Seek(int64_t offset, uint16_t origin) { return FStream->Seek(offset, origin); }

void TSFSFileStream::SetSize(int64_t newSize) {
  if (FReadOnly) throw Exception("TSFSFileStream.SetSize", "file is in read only mode.", ErrorKind::Damaged);
  FStream->SetSize(newSize);
}

}  // namespace pictavo
