// The stream of a stored file's uncompressed bytes. A stored file lies plain
// (every operation goes straight to the raw stream underneath) or
// block-compressed: a 128-byte StreamHeader ("AACS") followed by a chain of
// blocks, each a 16-byte BlockHeader and PackedSize bytes of data, compressed
// on its own and guarded by the CRC-16 of its uncompressed bytes.
//
// Three parts do the work: BlockChain knows where the blocks lie and keeps
// their records, BlockCodec packs and unpacks one block, and this class keeps
// the position, the recently unpacked blocks and the TStream operations on
// top of the two.
//
// Block i holds logical bytes [i * BlockSize, (i + 1) * BlockSize); every
// block but the last is full and the stream's Size is the sum of UnpackedSize.
// A file is compressed exactly when it is at least 128 bytes long, starts with
// "AACS" and its header names a type other than 0.
//
// Blocks are independent, so a caller that may start threads (the command-line
// tool, never the plug-in) can ask for several with SetThreads: Write then
// compresses the blocks of one call side by side, and a Read that goes on where
// the last one stopped decompresses the next blocks ahead, side by side, into
// the cache. Reading and writing the stored file stays on the calling thread,
// and the stored bytes are the same whatever the number of threads. A plain
// (type 0) file with enciphered pages has them checked and deciphered on the
// helpers while one task transfers the next pages (PageRunReader.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compression/block/KeptMemory.h"
#include "storage/engine/arrays/TSFSHeadersArray.h"
#include "storage/filesystem/streams/BlockCache.h"
#include "storage/filesystem/streams/BlockChain.h"
#include "storage/filesystem/streams/BlockCodec.h"
#include "storage/filesystem/streams/StreamHeader.h"
#include "storage/filesystem/streams/TStream.h"
#include "storage/format/OpenMode.h"

namespace pictavo {

class TSingleFileSystem;
class TSFSUserFileStream;
class BlockWorkers;

// Progress of a Read or Write: Sender is the stream that transfers, Percent
// runs from 0 to 100.
using TProgressEvent = std::function<void(TStream& sender, double percent)>;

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
  BlockData LoadBlock(int32_t index);
  // For a reader that decompresses elsewhere (the tool's extraction, which
  // spreads the blocks of many files over its threads, unpacking them with
  // Codec()): block index checked as Read checks it (every block before the
  // last is full) and its packed bytes read and checked against their room,
  // into block (its buffer is kept when it has room). Calling thread only.
  void FetchBlock(int32_t index, PackedBlock& into);
  // The first Write of a new, empty stream with its blocks packed beforehand
  // by Codec().Pack, one per block of buffer in order: the stored bytes are
  // those the Write would have made.
  int32_t WritePacked(const uint8_t* buffer, int32_t count, std::vector<PackedBlock> blocks);

  int64_t Size() const { return FSize; }
  int64_t CompressedSize() const { return FCompressedSize; }
  double CompressionRatio() const { return FCompressionRatio; }
  uint8_t CompressionType() const { return FCodec.CompressionType(); }
  const BlockCodec& Codec() const { return FCodec; }
  int32_t CurrentBlock() const { return FCurrentBlock; }
  const StreamHeader& Header() const { return FChain->Header(); }
  const TSFSHeadersArray& Blocks() const { return FChain->Records(); }
  const std::string& FileName() const { return FFileName; }
  TSFSUserFileStream& DataStream() { return *FDataStream; }
  size_t CachedBlockCount() const { return FCache.Count(); }

  // threads 1 (the default; less is taken as 1) works on the calling thread
  // alone and starts no thread. More than 1 starts threads - 1 helpers that
  // live until the stream goes or SetThreads(1). The caller sizes them (the
  // processors it may use are the front end's to ask the system for).
  void SetThreads(int threads);
  int Threads() const;

  TProgressEvent OnProgress;
  bool NoProgress = false;

private:
  struct WriteJob;

  void InitStream(bool creating);
  // Raises the failure of a page read (code of ResultCodes.h) of a plain file.
  [[noreturn]] void PageReadFailed(int32_t code) const;
  void LoadHeader();
  void UpdateStatistics();
  void ReportProgress(long double percent);

  int32_t BlockSize() const { return FChain->BlockSize(); }
  int32_t LastIndex() const { return FChain->LastIndex(); }
  BlockData LoadBlockWithin(int32_t index, int64_t limit);
  void ReadAhead(int32_t index);
  int32_t DecodeWholeBlocksInto(int32_t index, uint8_t* out, int64_t room);
  // Blocks handled per round when helpers work: twice the threads, so that
  // blocks of uneven cost still keep every thread busy.
  int32_t BatchBlocks() const;
  void RunBlocks(int count, const std::function<void(int)>& task);
  // Fails as Read does unless block index can be read as Read reads blocks.
  void CheckReadable(int32_t index) const;
  const BlockData& BlockForRead(int32_t index);

  // The phases of a compressed Write; packedAhead, when given, holds the
  // packed blocks from the first written one on (WritePacked).
  int32_t WriteCompressed(const uint8_t* buffer, int32_t count, std::vector<PackedBlock>* packedAhead = nullptr);
  WriteJob PlanWrite(const uint8_t* buffer, int32_t count, std::vector<PackedBlock>* packedAhead);
  void LayOutBlocks(WriteJob& job);
  int32_t RoundEnd(const WriteJob& job, int32_t from) const;
  BlockData PrepareBlock(const WriteJob& job, int32_t index);
  std::vector<PackedBlock> PackRound(WriteJob& job, int32_t from, std::vector<BlockData>& blocks);
  void TakeIntoChain(WriteJob& job, int32_t index, PackedBlock packed, BlockData block);
  void StoreBlocks(WriteJob& job);
  void GrowTo(int64_t newSize);
  void ShrinkTo(int64_t newSize);

  long double FProgress = 0;
  long double FProgressBlocks = 0;
  int64_t FSize = 0;
  int64_t FCompressedSize = 0;
  int32_t FCurrentBlock = 0;
  int64_t FPosition = 0;
  BlockCodec FCodec{0};
  double FCompressionRatio = 0;
  std::string FFileName;
  std::unique_ptr<TSFSUserFileStream> FDataStream;
  std::unique_ptr<BlockChain> FChain;
  BlockCache FCache{kCachedBlocks};
  std::unique_ptr<BlockWorkers> FWorkers;
  // The decoder's working memory for the blocks this thread loads, kept from
  // block to block: the plug-in loads an image's blocks one after another.
  KeptMemory FDecodeMemory;
  // The last block a Read loaded, so that read-ahead follows sequential reads.
  int32_t FLastLoaded = -1;
};

}  // namespace pictavo
