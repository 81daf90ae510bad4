// The multi-part container: one logical byte stream over one or more container
// files. Every part file begins with a 280-byte part header (PartHeader.h); the
// first part may hold foreign bytes in front of the storage (an embedded
// storage).
//
// With PartDataSize = MaxPartSize - 280 and S the start offset of the storage in
// the first file, logical position p lies in part (p + S) div PartDataSize; in
// part 0 it is at file byte S + 280 + p, in part k >= 1 at ((p + S) mod
// PartDataSize) + 280. Every part but the last is exactly MaxPartSize long.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/files/Env.h"
#include "storage/files/PartHeader.h"
#include "storage/files/SFSFileCtrl.h"

namespace pictavo {

// Every part holds at least 100 data bytes behind its header.
constexpr int64_t kMinPartSize = kPartHeaderSize + 100;

int64_t GetVolumeMaxFileSize(const std::string& fileName);

class TSFSHugeFile {
public:
  // maxPartSize -1: the greatest file size of the volume (2147483647 when unknown).
  // The part files come from env, which must outlive the container.
  TSFSHugeFile(std::string fileName, bool readOnly, bool exclusive, bool inMemory,
               int64_t maxPartSize, Env& env = Env::Default());
  ~TSFSHugeFile();
  TSFSHugeFile(const TSFSHugeFile&) = delete;
  TSFSHugeFile& operator=(const TSFSHugeFile&) = delete;

  bool Open(bool create, bool lenient);
  bool InternalOpen(const std::string& fileName, bool create, bool lenient);
  void Close();
  void Flush();
  int32_t Read(void* buffer, int32_t count);
  // Reads at position and leaves the position where it was; several threads
  // may read so at once while none writes, seeks or resizes.
  int32_t ReadAt(int64_t position, void* buffer, int32_t count);
  void ReadBuffer(void* buffer, int32_t count);
  int32_t Write(const void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  int64_t Seek(int64_t offset, uint16_t origin);
  int64_t GetPosition() { return Seek(0, 1); }
  void SetPosition(int64_t position) { Seek(position, 0); }
  int64_t GetSize() const { return FSize; }
  void SetSize(int64_t size);
  void DeleteLastPartFile();

  const std::string& FileName() const { return FFileName; }
  bool ReadOnly() const { return FReadOnly; }
  bool Exclusive() const { return FExclusive; }
  bool InMemory() const { return FInMemory; }
  bool IsOpen() const { return FIsOpen; }
  int64_t MaxPartSize() const { return FMaxPartSize; }
  int64_t PartDataSize() const { return FPartDataSize; }
  int64_t StartOffset() const { return FStartOffset; }
  size_t PartCount() const { return FParts.size(); }
  TSFSAbstractFile& Part(size_t i) { return *FParts[i]; }

private:
  struct Location {
    int64_t part;    // part index
    int64_t offset;  // data offset; in part 0 the logical position itself
  };
  Location LocatePosition(int64_t position) const;
  int64_t FileByte(const Location& at) const;  // byte position inside the part file
  int64_t Room(const Location& at) const;      // data bytes left in that part
  int64_t HeaderPosition(size_t part) const { return part == 0 ? FStartOffset : 0; }
  bool PositionPart(TSFSAbstractFile& part, const Location& at);
  // Reads from position on, part by part; shared: through the parts' ReadAt.
  int32_t ReadParts(int64_t position, uint8_t* out, int32_t count, bool shared);

  std::unique_ptr<TSFSAbstractFile> MakePart(const std::string& name);
  bool AddPart();
  bool OpenParts(const std::string& fileName);
  bool DeleteAllParts();
  void FindStartOffset(TSFSAbstractFile& first);
  void WritePartHeader(size_t part, const PartHeader& header);

  std::string FFileName;
  bool FExclusive;
  bool FReadOnly;
  bool FInMemory;
  int64_t FPosition = 0;
  int64_t FSize = 0;
  int64_t FMaxPartSize = 0;
  int64_t FPartDataSize = 0;
  std::vector<std::unique_ptr<TSFSAbstractFile>> FParts;
  bool FIsOpen = false;
  int64_t FStartOffset = 0;
  Env& FEnv;
};

}  // namespace pictavo
