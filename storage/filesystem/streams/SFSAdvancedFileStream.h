// The stream of a stored file's uncompressed bytes. A stored file lies plain
// (every operation goes straight to the raw stream underneath) or
// block-compressed: a 128-byte StreamHeader ("AACS") followed by a chain of
// blocks, each a 16-byte BlockHeader and PackedSize bytes of data, compressed
// on its own and guarded by the CRC-16 of its uncompressed bytes.
//
// Chain layout: the first record lies at 128 + HeaderExtension; each record's
// NextBlockOffset names the next one (the last one's is written, not followed).
// Block i holds logical bytes [i * BlockSize, (i + 1) * BlockSize); every
// block but the last is full and the stream's Size is the sum of UnpackedSize.
// Records may leave gaps between them and the file may run on behind the last
// block. Records lie within the first 4 GiB (NextBlockOffset is 32-bit).
//
// A file is compressed exactly when it is at least 128 bytes long, starts with
// "AACS" and its header names a type other than 0.
//
// Blocks are independent, so a caller that may start threads (the command-line
// tool, never the plug-in) can ask for several with SetThreads: Write then
// compresses the blocks of one call side by side, and a Read that goes on where
// the last one stopped decompresses the next blocks ahead, side by side, into
// the cache. Reading and writing the stored file stays on the calling thread,
// and the stored bytes are the same whatever the number of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/engine/arrays/TSFSHeadersArray.h"
#include "storage/filesystem/streams/BlockCache.h"
#include "storage/filesystem/streams/StreamHeader.h"
#include "storage/filesystem/streams/TStream.h"
#include "storage/format/OpenMode.h"

namespace pictavo {

class TSingleFileSystem;
class TSFSUserFileStream;
class TBlockWorkers;

// Progress of a Read or Write: Sender is the stream that transfers, Percent
// runs from 0 to 100.
using TProgressEvent = std::function<void(TStream& sender, double percent)>;

// One block as it lies in the stored file: its record and its packed bytes.
struct TPackedBlock {
  TSFSBlockRecord Record;
  std::unique_ptr<uint8_t[]> Data;
};

class TSFSAdvancedFileStream : public TStream {
public:
  // Decompressed blocks kept between calls.
  static constexpr size_t kCachedBlocks = 4;

  // mode kModeCreate creates the stored file; compressionType 0 then means the file
  // system's default, and a final 0 leaves the new file plain.
  TSFSAdvancedFileStream(TSingleFileSystem* fileSystem, const std::string& fileName, uint16_t mode,
                         const std::string& password, const std::string& question, const std::string& answer,
                         uint8_t compressionType);
  ~TSFSAdvancedFileStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, uint16_t origin) override;
  void SetSize(int64_t newSize) override;

  // The block's uncompressed bytes, decompressed and CRC-checked.
  TBlockData LoadBlock(int32_t index);
  // For a reader that decompresses elsewhere (the tool's extraction, which
  // spreads the blocks of many files over its threads): block index checked as
  // Read checks it (every block before the last is full) and its packed bytes
  // read and checked against their room. Calling thread only.
  TPackedBlock FetchBlock(int32_t index);
  // Decompresses a fetched block of a stream of compressionType into out
  // (Record.UnpackedSize bytes) and checks its CRC-16; fails as LoadBlock does.
  // Touches no stream, so any thread may call it.
  static void UnpackBlockInto(const TPackedBlock& block, uint8_t compressionType, uint8_t* out);
  // Checksums and compresses count bytes into record (UnpackedSize, Checksum,
  // PackedSize); returns the packed bytes.
  std::unique_ptr<uint8_t[]> PrepareBufferForWriting(const uint8_t* buffer, int32_t count, TSFSBlockRecord& record);
  // The same for a writer that compresses elsewhere (the tool's add, which
  // packs the blocks of many files over its threads): one block of a stream of
  // compressionType, checksummed and packed as Write packs it. Any thread.
  static TPackedBlock PackBlock(const uint8_t* data, int32_t count, uint8_t compressionType);
  // The first Write of a new, empty stream with its blocks packed beforehand
  // by PackBlock, one per block of buffer in order: the stored bytes are those
  // the Write would have made.
  int32_t WritePacked(const uint8_t* buffer, int32_t count, std::vector<TPackedBlock> blocks);

  int64_t Size() const { return FSize; }
  int64_t CompressedSize() const { return FCompressedSize; }
  double CompressionRatio() const { return FCompressionRatio; }
  uint8_t CompressionType() const { return FCompressionType; }
  int32_t CurrentBlock() const { return FCurrentBlock; }
  const StreamHeader& Header() const { return FHeader; }
  const TSFSHeadersArray& Blocks() const { return *FBlocks; }
  const std::string& FileName() const { return FFileName; }
  TSFSUserFileStream& DataStream() { return *FDataStream; }
  size_t CachedBlockCount() const { return FCache.Count(); }

  // threads 1 (the default) works on the calling thread alone and starts no
  // thread; 0 takes the processor count. More than 1 starts threads - 1
  // helpers that live until the stream goes or SetThreads(1).
  void SetThreads(int threads);
  int Threads() const;

  TProgressEvent OnProgress;
  bool NoProgress = false;

private:
  struct TableSnapshot;

  void InitStream(bool creating);
  void LoadHeader();
  void RepairChain(int32_t found, int64_t offset, int64_t dataSize);
  void SaveHeader();
  void UpdateStatistics();
  void ReportProgress(long double percent);

  int32_t BlockSize() const { return FHeader.BlockSize(); }
  int32_t LastIndex() const { return FBlocks->ItemCount() - 1; }
  // Where block index's data must end: the next record when the chain holds
  // one up to lastLoaded, else the end of the stored file.
  int64_t BlockDataLimit(int32_t index, int32_t lastLoaded);
  TBlockData LoadBlockWithin(int32_t index, int64_t limit);
  // LoadBlockWithin in two halves: the checked read of the packed data (calling
  // thread only) and the decompression with its CRC check (any thread).
  std::unique_ptr<uint8_t[]> FetchPacked(int32_t index, int64_t limit);
  TBlockData UnpackBlock(int32_t index, const TSFSBlockRecord& record, const uint8_t* packed) const;
  static void UnpackInto(const TSFSBlockRecord& record, const uint8_t* packed, uint8_t compressionType, uint8_t* out);
  void ReadAhead(int32_t index);
  // Blocks handled per round when helpers work: twice the threads, so that
  // blocks of uneven cost still keep every thread busy.
  int32_t DecodeWholeBlocksInto(int32_t index, uint8_t* out, int64_t room);
  int32_t BatchBlocks() const;
  void RunBlocks(int count, const std::function<void(int)>& task);
  // Fails as Read does unless block index can be read as Read reads blocks.
  void CheckReadable(int32_t index) const;
  const TBlockData& BlockForRead(int32_t index);
  [[noreturn]] void InvalidRecord(const char* operation, int64_t index) const;

  // packedAhead, when given, holds the packed blocks from the first written
  // one on (WritePacked).
  int32_t WriteCompressed(const uint8_t* buffer, int32_t count, std::vector<TPackedBlock>* packedAhead = nullptr);
  void GrowTo(int64_t newSize);
  void ShrinkTo(int64_t newSize);
  void ExtendBlocks(int32_t count);
  void CheckAppendBase(int32_t lastKept);
  uint32_t NextOffsetAfter(int32_t index) const;
  void WriteBlock(int32_t index, const uint8_t* packed);

  long double FProgress = 0;
  long double FProgressBlocks = 0;
  std::unique_ptr<TSFSHeadersArray> FBlocks;
  int64_t FSize = 0;
  int64_t FCompressedSize = 0;
  int32_t FCurrentBlock = 0;
  int64_t FPosition = 0;
  uint8_t FCompressionType = 0;
  double FCompressionRatio = 0;
  std::string FFileName;
  std::unique_ptr<TSFSUserFileStream> FDataStream;
  StreamHeader FHeader;
  TBlockCache FCache{kCachedBlocks};
  std::unique_ptr<TBlockWorkers> FWorkers;
  // The last block a Read loaded, so that read-ahead follows sequential reads.
  int32_t FLastLoaded = -1;
};

}  // namespace pictavo
