// The multi-part container: one logical byte stream over one or more container
// files. Every part file begins with a 280-byte part header (PartHeader.h); the
// first part may hold foreign bytes in front of the storage (an embedded
// storage).
//
// With PartDataSize = MaxPartSize - 280 and S the start offset of the storage in
// the first file, logical position p lies in part (p + S) div PartDataSize; in
// part 0 it is at file byte S + 280 + p, in part k >= 1 at ((p + S) mod
// PartDataSize) + 280. Every part but the last is exactly MaxPartSize long.
//
// A chain with a part missing, unreadable, foreign or cut short opens for
// reading only (lenient, read-only): the parts that are there keep their
// places in the stream, and each stretch that a damaged part leaves without
// bytes is a fault that every read reaching into it raises, naming the part.
// The part headers name only the next part, so a part that follows a lost one
// is looked for under the names parts are made with (the first name and a
// number); when none is found the stream ends at the lost part, and a read
// beyond that raises its fault. A writer never opens such a chain.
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
  // What became of a lost part: missing, there but not to be opened, a file
  // of another storage (or none), cut short, or unknown because the part
  // before it names a next part that cannot be followed.
  enum class PartLoss { Missing, Unreadable, Foreign, CutShort, Unfollowed };
  // A stretch [From, To) of the logical stream without bytes; To is INT64_MAX
  // when nothing after it is known. Part: the index of the lost part (for
  // Unfollowed the one after the last part known). Message: what became of
  // the part, e.g. Part file "s.pst2" is missing.
  struct PartFault {
    int64_t From;
    int64_t To;
    std::string Message;
    size_t Part = 0;
    PartLoss Loss = PartLoss::Missing;
  };

  // maxPartSize -1: the greatest file size of the volume (2147483647 when unknown).
  // The part files come from env, which must outlive the container.
  TSFSHugeFile(std::string fileName, bool readOnly, bool exclusive, bool inMemory,
               int64_t maxPartSize, Env& env);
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
  const TSFSAbstractFile& Part(size_t i) const { return *FParts[i]; }
  // In stream order; empty for a whole chain.
  const std::vector<PartFault>& Faults() const { return FFaults; }
  // The first fault that [from, to) reaches into, or null.
  const PartFault* FaultIn(int64_t from, int64_t to) const;
  // The index of the part whose slot holds logical position (which may lie
  // past the last part there is).
  int64_t PartIndexAt(int64_t position) const;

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
  enum class PartState { Present, Missing, Unreadable, Foreign, CutShort };
  // Opens a part file: a disk file, or its contents copied into memory.
  std::unique_ptr<TSFSAbstractFile> OpenPartFile(const std::string& path);
  // salvage: a damaged chain is read on (see above) instead of ending the open.
  bool OpenParts(const std::string& fileName, bool salvage);
  void AddLostPart(const std::string& path, PartState state);
  std::string FindPartAfterLost(const std::string& dir, const std::string& lostName,
                                const std::vector<std::string>& chain);
  void BuildFaults(const std::string& unfollowed);
  int64_t SlotStart(size_t part) const;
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
  // Parallel to FParts while a damaged chain is open: what each part is, and
  // the file size of a part cut short. A lost part keeps its place with an
  // unopened file of its name.
  std::vector<PartState> FStates;
  std::vector<int64_t> FFileSizes;
  std::vector<PartFault> FFaults;
  bool FIsOpen = false;
  int64_t FStartOffset = 0;
  Env& FEnv;
};

}  // namespace pictavo
