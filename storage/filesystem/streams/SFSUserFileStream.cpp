#include "storage/filesystem/streams/SFSUserFileStream.h"

#include "common/Error.h"
#include "storage/filesystem/SingleFileSystem.h"

namespace pictavo {

TSFSUserFileStream::TSFSUserFileStream(TSingleFileSystem* fileSystem, const std::string& fileName, uint16_t mode,
                                       const std::string& password, const std::string& question,
                                       const std::string& answer)
    : FFileName(fileName) {
  if (fileSystem == nullptr)
    throw Exception("TSFSUserFileStream.Create", "Single file system = nil!", ErrorKind::Damaged);
  FFileSystem = fileSystem;
  FHandle = fileSystem->FileOpen(fileName, mode, password, question, answer);
  if (FHandle < 0)
    throw Exception("TSFSUserFileStream.Create", "unable to open file " + QuotedName(fileName), ErrorKind::Damaged);
}

// A constructor that raised never reaches here, so only an obtained handle is closed.
TSFSUserFileStream::~TSFSUserFileStream() {
  if (FFileSystem != nullptr && FHandle >= 0) FFileSystem->FileClose(FHandle);
}

int32_t TSFSUserFileStream::Read(void* buffer, int32_t count) {
  // The runner is lent by pointer, and only when its Run is set; otherwise null is passed.
  return FFileSystem->FileRead(FHandle, buffer, count, FRunner.Run ? &FRunner : nullptr);
}

int32_t TSFSUserFileStream::ReadTo(void* buffer, int32_t count,
                                   const std::function<void(const DataPiece*, size_t)>& write) {
  return FFileSystem->FileReadTo(FHandle, buffer, count, write, FRunner.Run ? &FRunner : nullptr);
}

int32_t TSFSUserFileStream::Write(const void* buffer, int32_t count) {
  return FFileSystem->FileWrite(FHandle, buffer, count);
}

int64_t TSFSUserFileStream::Seek(int64_t offset, uint16_t origin) {
  // FileSeek takes origin before offset, the reverse of this method; both are integers, so a swap
  // would compile unnoticed.
  return FFileSystem->FileSeek(FHandle, origin, offset);
}

void TSFSUserFileStream::SetSize(int64_t newSize) { FFileSystem->FileSetSize(FHandle, newSize); }

}  // namespace pictavo
