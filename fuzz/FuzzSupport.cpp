/*
 * Keeps the bytes of storage files in vectors and serves them through file objects. Name makes an
 * empty vector and its placeholder on disk, Assign fills the vector, and NewPartFile wraps it in a
 * file object that works on it directly. File objects of one name share the vector and see each
 * other's changes at once, while position and open state belong to each object. A name without an
 * entry gets a file whose Open fails.
 */
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/Error.h"

namespace pictavo::fuzz {

namespace {
// Container files move at most 2 GiB per call; a larger size is damage.
constexpr int64_t kMaxBufferSize = int64_t{1} << 31;

class MissingFile : public TSFSAbstractFile {
public:
  using TSFSAbstractFile::TSFSAbstractFile;
  void SetSize(int64_t) override {}
  void Close() override {}
  void Flush() override {}
  bool Open(bool) override { return false; }
  int32_t Read(void*, int32_t) override { return -1; }
  int64_t Seek(int64_t, uint16_t) override { return -1; }
  int32_t Write(const void*, int32_t) override { return -1; }
};
}  // namespace

BufferFile::BufferFile(std::string fileName, Bytes bytes, bool readOnly)
    : TSFSAbstractFile(std::move(fileName), readOnly, false), FBytes(std::move(bytes)) {}

bool BufferFile::Open(bool create) {
  if (create) FBytes->clear();
  FPosition = 0;
  FOpen = true;
  return true;
}

void BufferFile::SetSize(int64_t size) {
  if (size < 0 || size > kMaxBufferSize) throw Exception("BufferFile.SetSize - Invalid size.");
  FBytes->resize(static_cast<size_t>(size));
  // The position moves to the new end, so a Write that follows appends.
  FPosition = size;
}

int32_t BufferFile::Read(void* buffer, int32_t count) {
  if (!FOpen) return -1;
  const int64_t size = static_cast<int64_t>(FBytes->size());
  if (count <= 0 || FPosition >= size) return 0;
  // With 10 bytes held, position 7 and count 8, this gives a short read of 3.
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, size - FPosition));
  std::memcpy(buffer, FBytes->data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int32_t BufferFile::Write(const void* buffer, int32_t count) {
  if (!FOpen || FReadOnly) return -1;
  if (count <= 0) return 0;
  const int64_t end = FPosition + count;
  if (end > kMaxBufferSize) return -1;
  // Seek allows a position past the end, and resize fills the gap with zeros: 10 bytes, position
  // 15 and count 5 give 20 bytes, with 10 to 14 zero.
  if (end > static_cast<int64_t>(FBytes->size())) FBytes->resize(static_cast<size_t>(end));
  std::memcpy(FBytes->data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

int64_t BufferFile::Seek(int64_t offset, uint16_t origin) {
  if (!FOpen) return -1;
  const int64_t base = origin == 0 ? 0 : origin == 1 ? FPosition : static_cast<int64_t>(FBytes->size());
  // From position 100 with origin 1, an offset of -100 reaches 0 and -101 is refused.
  if (origin > 2 || offset < -base || offset > kMaxBufferSize) return -1;
  FPosition = base + offset;
  return FPosition;
}

MemoryVolume::MemoryVolume() {
  char pattern[] = "/tmp/pictavo-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  FFolder = pattern;
}

MemoryVolume::~MemoryVolume() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(FFolder, ignored);
}

std::string MemoryVolume::Name(const std::string& shortName) {
  std::string full = FFolder + "/" + shortName;
  if (!FFiles.count(full)) {
    FFiles[full] = std::make_shared<std::vector<uint8_t>>();
    if (FILE* f = std::fopen(full.c_str(), "wb")) std::fclose(f);
  }
  return full;
}

std::unique_ptr<TSFSAbstractFile> MemoryVolume::NewPartFile(const std::string& fileName, bool readOnly, bool,
                                                              bool) {
  auto it = FFiles.find(fileName);
  if (it == FFiles.end()) return std::make_unique<MissingFile>(fileName, readOnly, false);
  return std::make_unique<BufferFile>(fileName, it->second, readOnly);
}

void MemoryVolume::Assign(const std::string& fullName, const uint8_t* data, size_t size) {
  // Replaces the bytes inside the shared vector, so existing file objects see them. The name must
  // already have an entry, as operator[] would add a null pointer.
  FFiles[fullName]->assign(data, data + size);
}

}  // namespace pictavo::fuzz
