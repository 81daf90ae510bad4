// Opening and reading a compressed stored file.
//
// Invariants of an open compressed stream (CompressionType != 0):
// - Blocks holds BlockCount records, in chain order, each keyed by its record
//   offset; the offsets strictly ascend (a chain that does not is refused).
// - 0 < BlockSize <= kMaxBlockSize.
// - Size is the sum of the records' UnpackedSize; Header and Blocks match the
//   stored file after every operation returns, so nothing is written later.
// - Nothing read from the stored file is trusted for sizes or offsets until it
//   has been checked against the block size and the file's length: a damaged
//   record fails the operation that meets it with the common error.
// - The block cache holds only verified contents of blocks as they are stored.
#include "storage/filesystem/streams/SFSAdvancedFileStream.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/Error.h"
#include "compression/block/BlockCompression.h"
#include "storage/engine/Checksum.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/BlockHeader.h"
#include "storage/filesystem/streams/SFSAdvancedFileStreamWorkers.h"
#include "storage/filesystem/streams/SFSUserFileStream.h"
#include "storage/format/OpenMode.h"
#include "storage/format/StorageFormat.h"

namespace pictavo {

namespace {
constexpr uint8_t kCrc16 = 1;
}  // namespace

TSFSAdvancedFileStream::TSFSAdvancedFileStream(TSingleFileSystem* fileSystem, const std::string& fileName,
                                               uint16_t mode, const std::string& password,
                                               const std::string& question, const std::string& answer,
                                               uint8_t compressionType)
    : FFileName(fileName) {
  if (fileSystem == nullptr) throw Exception("TSFSAdvancedFileStream.Create - SingleFileSystem = nil.");
  FDataStream = std::make_unique<TSFSUserFileStream>(fileSystem, fileName, mode, password, question, answer);
  FCompressionType = compressionType != 0 ? compressionType : fileSystem->DefaultCompression();
  InitStream(mode == kModeCreate);
}

TSFSAdvancedFileStream::~TSFSAdvancedFileStream() = default;

void TSFSAdvancedFileStream::InitStream(bool creating) {
  NoProgress = false;
  FSize = FDataStream->GetSize();
  FDataStream->SetPosition(0);
  FBlocks = std::make_unique<TSFSHeadersArray>();
  FCache.Clear();
  if (creating && FCompressionType == 0) return;
  if (creating) {
    FHeader = StreamHeader{};
    FHeader.SetSignature();
    FHeader.SetBlockSize(BlockSizeForType(FCompressionType));
    FHeader.SetBlockCount(0);
    FHeader.SetVersion(StreamHeader::kVersionBits);
    FHeader.SetCompressionType(FCompressionType);
    FDataStream->Seek(0, soBeginning);
    if (FDataStream->Write(FHeader.bytes.data(), StreamHeader::kSize) < static_cast<int32_t>(StreamHeader::kSize))
      throw Exception(
          "TSFSAdvancedFileStream.Create - error writing to data stream. May be data stream in read only mode.");
    FDataStream->SetSize(StreamHeader::kSize);
  }
  FDataStream->SetPosition(0);
  FSize = 0;
  LoadHeader();
  FCurrentBlock = 0;
  FPosition = 0;
  NoProgress = false;
  FDataStream->SetPosition(0);
}

void TSFSAdvancedFileStream::LoadHeader() {
  const int64_t saved = FDataStream->Position();
  FCompressedSize = 0;
  FCache.Clear();
  const int64_t dataSize = FDataStream->GetSize();
  FDataStream->Seek(0, soBeginning);
  bool compressed = false;
  if (dataSize >= static_cast<int64_t>(StreamHeader::kSize)) {
    FDataStream->ReadBuffer(FHeader.bytes.data(), StreamHeader::kSize);
    compressed = FHeader.HasSignature() && FHeader.CompressionType() != 0;
  }
  if (!compressed) {
    FSize = dataSize;
    FCompressionType = 0;
    FDataStream->SetPosition(saved);
    UpdateStatistics();
    return;
  }
  // Every later offset and division rests on these two fields.
  if (BlockSize() <= 0 || BlockSize() > kMaxBlockSize)
    throw Exception("TSFSAdvancedFileStream.LoadHeader - invalid block size = " + std::to_string(BlockSize()) + ".");
  if (FHeader.HeaderExtension() < 0)
    throw Exception("TSFSAdvancedFileStream.LoadHeader - invalid header extension = " +
                    std::to_string(FHeader.HeaderExtension()) + ".");
  FDataStream->Seek(FHeader.HeaderExtension(), soCurrent);
  FBlocks->SetItemCount(0);
  FCompressionType = FHeader.CompressionType();
  FSize = 0;
  const int32_t count = FHeader.BlockCount();
  for (int32_t i = 0; i < count; ++i) {
    const int64_t offset = FDataStream->Position();
    if (dataSize - offset < static_cast<int64_t>(BlockHeader::kSize)) {
      RepairChain(i, offset, dataSize);
      break;
    }
    BlockHeader record;
    FDataStream->ReadBuffer(record.bytes.data(), BlockHeader::kSize);
    const TSFSBlockRecord r = record.Decode();
    FSize += static_cast<uint32_t>(r.UnpackedSize);
    FCompressedSize += static_cast<uint32_t>(r.PackedSize);
    FBlocks->Add(r, offset);
    // A chain that steps back or stands still would loop until BlockCount ran
    // out, collecting records without end: refuse it here.
    if (i < count - 1 && static_cast<int64_t>(r.NextBlockOffset) < offset + static_cast<int64_t>(BlockHeader::kSize))
      throw Exception("TSFSAdvancedFileStream.LoadHeader - the block chain does not advance after block " +
                      std::to_string(i) + ".");
    FDataStream->Seek(r.NextBlockOffset, soBeginning);
  }
  FDataStream->SetPosition(saved);
  UpdateStatistics();
}

// The chain ends before BlockCount records: keep the records found in full and
// cut the file where the next one should have begun. A pointer beyond the end
// of the file must not make the repair grow the file.
void TSFSAdvancedFileStream::RepairChain(int32_t found, int64_t offset, int64_t dataSize) {
  if (offset < dataSize) FDataStream->SetSize(offset);
  FHeader.SetBlockCount(found);
  FBlocks->SetItemCount(found);
  SaveHeader();
}

void TSFSAdvancedFileStream::SaveHeader() {
  FDataStream->Seek(0, soBeginning);
  FDataStream->WriteBuffer(FHeader.bytes.data(), StreamHeader::kSize);
}

void TSFSAdvancedFileStream::UpdateStatistics() {
  int64_t packed = 0;
  for (int32_t i = 0; i < FBlocks->ItemCount(); ++i) packed += static_cast<uint32_t>(FBlocks->Header(i).PackedSize);
  FCompressedSize = packed;
  if (FCompressionType == 0 || FSize <= 0) {
    FCompressedSize = FSize;
    FCompressionRatio = 0;
    return;
  }
  FCompressionRatio = (1.0 - static_cast<double>(FCompressedSize) / static_cast<double>(FSize)) * 100.0;
}

void TSFSAdvancedFileStream::ReportProgress(long double percent) {
  if (OnProgress && !NoProgress) OnProgress(*this, static_cast<double>(percent));
}

void TSFSAdvancedFileStream::InvalidRecord(const char* operation, int64_t index) const {
  throw Exception(std::string("TSFSAdvancedFileStream.") + operation + " - invalid block record, block = " +
                  std::to_string(index) + ".");
}

int64_t TSFSAdvancedFileStream::BlockDataLimit(int32_t index, int32_t lastLoaded) {
  if (index < lastLoaded) return FBlocks->Key(index + 1);
  return FDataStream->GetSize();
}

TBlockData TSFSAdvancedFileStream::LoadBlock(int32_t index) {
  if (index < 0 || index > LastIndex()) InvalidRecord("LoadBlock", index);
  return LoadBlockWithin(index, BlockDataLimit(index, LastIndex()));
}

// The record is checked before it sizes anything: the unpacked size against the
// block size, the packed data against the room up to the next record (or the
// end of the file), so that neither allocation follows a damaged value.
TBlockData TSFSAdvancedFileStream::LoadBlockWithin(int32_t index, int64_t limit) {
  const std::unique_ptr<uint8_t[]> packed = FetchPacked(index, limit);
  return UnpackBlock(index, FBlocks->Header(index), packed.get());
}

std::unique_ptr<uint8_t[]> TSFSAdvancedFileStream::FetchPacked(int32_t index, int64_t limit) {
  const TSFSBlockRecord r = FBlocks->Header(index);
  const int64_t dataStart = FBlocks->Key(index) + static_cast<int64_t>(BlockHeader::kSize);
  if (r.UnpackedSize < 1 || r.UnpackedSize > BlockSize() || r.PackedSize < 1) InvalidRecord("LoadBlock", index);
  if (dataStart + r.PackedSize > limit)
    throw Exception("TSFSAdvancedFileStream.LoadBlock - block data lies beyond its room in the stored file, block = " +
                    std::to_string(index) + ".");
  std::unique_ptr<uint8_t[]> packed(new uint8_t[static_cast<size_t>(r.PackedSize)]);
  FDataStream->Seek(dataStart, soBeginning);
  if (FDataStream->Read(packed.get(), r.PackedSize) != r.PackedSize)
    throw Exception("TSFSAdvancedFileStream.LoadBlock - read error, block = " + std::to_string(index) + ".");
  return packed;
}

// Touches nothing of the stream but FCompressionType, which stays put while
// helpers run; the record comes in as the caller's copy.
TBlockData TSFSAdvancedFileStream::UnpackBlock(int32_t index, const TSFSBlockRecord& r, const uint8_t* packed) const {
  (void)index;
  TBlockData block;
  block.Data.reset(new uint8_t[static_cast<size_t>(r.UnpackedSize)]);
  block.Length = r.UnpackedSize;
  UnpackInto(r, packed, FCompressionType, block.Data.get());
  return block;
}

void TSFSAdvancedFileStream::UnpackInto(const TSFSBlockRecord& r, const uint8_t* packed, uint8_t compressionType,
                                        uint8_t* out) {
  const int32_t produced = DecompressBlockInto(packed, r.PackedSize, out, r.UnpackedSize, compressionType);
  if (produced == 0) throw Exception("TSFSAdvancedFileStream.LoadBlock - decompression error.");
  if (produced != r.UnpackedSize)
    throw Exception("TSFSAdvancedFileStream.LoadBlock - decompression error, invalid size.");
  if (CalcChecksum(out, static_cast<uint32_t>(produced), kCrc16) != r.Checksum)
    throw Exception("TSFSAdvancedFileStream.LoadBlock - decompression crc error.");
}

void TSFSAdvancedFileStream::UnpackBlockInto(const TPackedBlock& block, uint8_t compressionType, uint8_t* out) {
  UnpackInto(block.Record, block.Data.get(), compressionType, out);
}

TPackedBlock TSFSAdvancedFileStream::FetchBlock(int32_t index) {
  CheckReadable(index);
  return {FBlocks->Header(index), FetchPacked(index, BlockDataLimit(index, LastIndex()))};
}

// The whole blocks from index on that the caller wants (room bytes at most)
// and that are not cached are decompressed straight into its buffer: a
// sequential reader of whole blocks pays no copy. With helpers a batch runs
// side by side, and only for two blocks or more (one is left to their
// read-ahead, which also loads the blocks behind it). Returns the last block
// delivered in place (index - 1 when none). A block that cannot be had ends
// the batch; the ordinary path then meets it again and fails the Read there
// with its message.
int32_t TSFSAdvancedFileStream::DecodeWholeBlocksInto(int32_t index, uint8_t* out, int64_t room) {
  struct Job {
    TSFSBlockRecord Record;
    std::unique_ptr<uint8_t[]> Packed;
    int64_t At;
    bool Ok;
  };
  // The records alone say which blocks qualify, before anything is read.
  int32_t end = index;
  for (int64_t at = 0; end <= LastIndex() && end - index < BatchBlocks(); ++end) {
    const int64_t wanted = end < LastIndex() ? BlockSize() : FSize - FPosition - at;
    if (FBlocks->Header(end).UnpackedSize != wanted || at + wanted > room || FCache.Find(end)) break;
    at += wanted;
  }
  if (end - index < (FWorkers ? 2 : 1)) return index - 1;
  std::vector<Job> jobs;
  int64_t at = 0;
  for (int32_t i = index; i < end; ++i) {
    const TSFSBlockRecord r = FBlocks->Header(i);
    std::unique_ptr<uint8_t[]> packed;
    try {
      packed = FetchPacked(i, BlockDataLimit(i, LastIndex()));
    } catch (const Exception&) {
      break;
    }
    jobs.push_back({r, std::move(packed), at, false});
    at += r.UnpackedSize;
  }
  RunBlocks(static_cast<int>(jobs.size()), [&](int k) {
    Job& job = jobs[static_cast<size_t>(k)];
    uint8_t* place = out + job.At;
    const int32_t produced =
        DecompressBlockInto(job.Packed.get(), job.Record.PackedSize, place, job.Record.UnpackedSize, FCompressionType);
    job.Ok = produced == job.Record.UnpackedSize &&
             CalcChecksum(place, static_cast<uint32_t>(produced), kCrc16) == job.Record.Checksum;
  });
  int32_t last = index - 1;
  for (const Job& job : jobs) {
    if (!job.Ok) break;
    ++last;
  }
  if (last >= index) FLastLoaded = last;
  return last;
}

// Read copies from block i as if it held logical bytes from i * BlockSize on,
// which holds only when every block before the last is full.
void TSFSAdvancedFileStream::CheckReadable(int32_t index) const {
  if (index < 0 || index > LastIndex()) InvalidRecord("Read", index);
  if (index < LastIndex() && FBlocks->Header(index).UnpackedSize != BlockSize()) InvalidRecord("Read", index);
}

const TBlockData& TSFSAdvancedFileStream::BlockForRead(int32_t index) {
  CheckReadable(index);
  if (const TBlockData* cached = FCache.Find(index)) return *cached;
  if (FWorkers && (index == 0 || index == FLastLoaded + 1)) {
    ReadAhead(index);
    return *FCache.Find(index);
  }
  FLastLoaded = index;
  return FCache.Put(index, LoadBlock(index));
}

// Loads block index and the blocks behind it, decompressing them side by side.
// Only block index may fail the Read: a block ahead that cannot be had is left
// out, and fails (or not) when a Read reaches it, as it would have without
// read-ahead. The cache holds a whole batch beside the blocks kept before it.
void TSFSAdvancedFileStream::ReadAhead(int32_t index) {
  struct Job {
    int32_t Index;
    TSFSBlockRecord Record;
    std::unique_ptr<uint8_t[]> Packed;
    TBlockData Block;
  };
  const int32_t last = std::min<int64_t>(LastIndex(), static_cast<int64_t>(index) + BatchBlocks() - 1);
  std::vector<Job> jobs;
  jobs.push_back({index, FBlocks->Header(index), FetchPacked(index, BlockDataLimit(index, LastIndex())), {}});
  for (int32_t i = index + 1; i <= last; ++i) {
    if (i < LastIndex() && FBlocks->Header(i).UnpackedSize != BlockSize()) break;
    std::unique_ptr<uint8_t[]> packed;
    try {
      packed = FetchPacked(i, BlockDataLimit(i, LastIndex()));
    } catch (...) {
      break;
    }
    jobs.push_back({i, FBlocks->Header(i), std::move(packed), {}});
  }
  RunBlocks(static_cast<int>(jobs.size()), [&](int k) {
    Job& job = jobs[static_cast<size_t>(k)];
    if (k == 0) {
      job.Block = UnpackBlock(job.Index, job.Record, job.Packed.get());
      return;
    }
    try {
      job.Block = UnpackBlock(job.Index, job.Record, job.Packed.get());
    } catch (...) {
      job.Block = TBlockData{};
    }
  });
  int32_t loaded = index;
  for (size_t k = 1; k < jobs.size() && jobs[k].Block.Data; ++k) loaded = jobs[k].Index;
  // Block index last, so that it is the most recent entry.
  for (size_t k = jobs.size(); k-- > 1;)
    if (jobs[k].Block.Data && jobs[k].Index <= loaded) FCache.Put(jobs[k].Index, std::move(jobs[k].Block));
  FCache.Put(index, std::move(jobs[0].Block));
  FLastLoaded = loaded;
}

int32_t TSFSAdvancedFileStream::BatchBlocks() const { return FWorkers ? 2 * FWorkers->Threads() : 1; }

void TSFSAdvancedFileStream::RunBlocks(int count, const std::function<void(int)>& task) {
  if (FWorkers) {
    FWorkers->Run(count, task);
    return;
  }
  for (int k = 0; k < count; ++k) task(k);
}

void TSFSAdvancedFileStream::SetThreads(int threads) {
  if (threads == 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (threads < 1) threads = 1;
  if (threads == Threads()) return;
  FWorkers.reset();
  if (threads > 1) FWorkers = std::make_unique<TBlockWorkers>(threads);
  // Dropping cached blocks is always safe; a read-ahead batch needs room
  // beside the blocks a caller may still come back to.
  FCache = TBlockCache(kCachedBlocks + static_cast<size_t>(FWorkers ? BatchBlocks() : 0));
}

int TSFSAdvancedFileStream::Threads() const { return FWorkers ? FWorkers->Threads() : 1; }

int32_t TSFSAdvancedFileStream::Read(void* buffer, int32_t count) {
  ReportProgress(0);
  if (FCompressionType == 0) {
    const int32_t result = FDataStream->Read(buffer, count);
    ReportProgress(100);
    return result;
  }
  int32_t result = 0;
  FProgress = 0;
  if (FPosition > FSize) return 0;
  const int64_t blockSize = BlockSize();
  if (FPosition < FSize) {
    const int64_t index = FPosition / blockSize;
    if (index > LastIndex()) InvalidRecord("Read", index);
    FCurrentBlock = static_cast<int32_t>(index);
  }
  FProgressBlocks = std::max<long double>(1, static_cast<long double>(FBlocks->ItemCount()) - FCurrentBlock);
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t inPlace = -1;  // blocks up to this one are in the caller's buffer already
  while (FPosition < FSize && result < count) {
    ReportProgress(FProgress);
    const int64_t offset = FPosition % blockSize;
    int64_t n = blockSize - offset;
    if (result + n > count) n = count - result;
    if (FPosition + n >= FSize) n = FSize - FPosition;
    if (offset == 0 && FCurrentBlock > inPlace)
      inPlace = DecodeWholeBlocksInto(FCurrentBlock, out + result, std::min<int64_t>(count - result, FSize - FPosition));
    if (offset != 0 || FCurrentBlock > inPlace) {
      const TBlockData& block = BlockForRead(FCurrentBlock);
      if (offset + n > block.Length) InvalidRecord("Read", FCurrentBlock);
      std::memcpy(out + result, block.Data.get() + offset, static_cast<size_t>(n));
    }
    result += static_cast<int32_t>(n);
    if (result < count) ++FCurrentBlock;
    FPosition += n;
    FProgress += 100.0L / FProgressBlocks;
  }
  ReportProgress(100);
  return result;
}

int64_t TSFSAdvancedFileStream::Seek(int64_t offset, uint16_t origin) {
  if (FCompressionType == 0) return FDataStream->Seek(offset, origin);
  // Wrapping arithmetic: an absurd offset must not be undefined behaviour.
  auto add = [](int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
  };
  switch (origin) {
    case soBeginning: FPosition = offset; break;
    case soCurrent: FPosition = add(FPosition, offset); break;
    case soEnd: FPosition = add(FSize, offset); break;
    default: break;
  }
  if (FPosition <= 0) {
    FPosition = 0;
    FCurrentBlock = 0;
  } else if (FSize == 0) {
    FCurrentBlock = 0;
  } else {
    const int64_t index = std::min<int64_t>(FPosition / BlockSize(), LastIndex());
    FCurrentBlock = static_cast<int32_t>(std::max<int64_t>(index, 0));
  }
  return FPosition;
}

std::unique_ptr<uint8_t[]> TSFSAdvancedFileStream::PrepareBufferForWriting(const uint8_t* buffer, int32_t count,
                                                                          TSFSBlockRecord& record) {
  TPackedBlock block = PackBlock(buffer, count, FCompressionType);
  record.UnpackedSize = block.Record.UnpackedSize;
  record.Checksum = block.Record.Checksum;
  record.PackedSize = block.Record.PackedSize;
  return std::move(block.Data);
}

TPackedBlock TSFSAdvancedFileStream::PackBlock(const uint8_t* data, int32_t count, uint8_t compressionType) {
  TPackedBlock block;
  block.Record.UnpackedSize = count;
  block.Record.Checksum = count > 0 ? CalcChecksum(data, static_cast<uint32_t>(count), kCrc16) : 0;
  int32_t packedLength = 0;
  if (!CompressBlock(data, count, block.Data, packedLength, compressionType))
    throw Exception("TSFSAdvancedFileStream.PrepareBufferForWriting - compression error in PrepareBuffer.");
  block.Record.PackedSize = packedLength;
  return block;
}

}  // namespace pictavo
