// Opening and reading a compressed stored file.
//
// Invariants of an open compressed stream (CompressionType != 0):
// - The chain holds BlockCount records in chain order (see BlockChain.h), and
//   Size is the sum of their UnpackedSize; header and records match the stored
//   file after every operation returns, so nothing is written later.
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
#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/SFSAdvancedFileStreamWorkers.h"
#include "storage/filesystem/streams/SFSUserFileStream.h"
#include "storage/format/OpenMode.h"
#include "storage/format/ResultCodes.h"

namespace pictavo {

TSFSAdvancedFileStream::TSFSAdvancedFileStream(TSingleFileSystem* fileSystem, const std::string& fileName,
                                               uint16_t mode, const std::string& password,
                                               const std::string& question, const std::string& answer,
                                               uint8_t compressionType)
    : FFileName(fileName) {
  if (fileSystem == nullptr)
    throw Exception("TSFSAdvancedFileStream.Create", "SingleFileSystem = nil.", ErrorKind::Damaged);
  FDataStream = std::make_unique<TSFSUserFileStream>(fileSystem, fileName, mode, password, question, answer);
  FCodec = BlockCodec(compressionType != 0 ? compressionType : fileSystem->DefaultCompression());
  InitStream(mode == kModeCreate);
}

TSFSAdvancedFileStream::~TSFSAdvancedFileStream() = default;

void TSFSAdvancedFileStream::InitStream(bool creating) {
  NoProgress = false;
  FSize = FDataStream->GetSize();
  FDataStream->SetPosition(0);
  FChain = std::make_unique<BlockChain>(*FDataStream);
  FCache.Clear();
  if (creating && CompressionType() == 0) return;
  if (creating) FChain->Create(CompressionType());
  FDataStream->SetPosition(0);
  FSize = 0;
  LoadHeader();
  FCurrentBlock = 0;
  FPosition = 0;
  NoProgress = false;
  FDataStream->SetPosition(0);
}

void TSFSAdvancedFileStream::LoadHeader() {
  FCompressedSize = 0;
  FCache.Clear();
  if (FChain->Load()) {
    FCodec = BlockCodec(FChain->Header().CompressionType());
    FSize = FChain->UnpackedTotal();
  } else {
    FCodec = BlockCodec(0);
    FSize = FDataStream->GetSize();
  }
  UpdateStatistics();
}

void TSFSAdvancedFileStream::UpdateStatistics() {
  FCompressedSize = FChain->PackedTotal();
  if (CompressionType() == 0 || FSize <= 0) {
    FCompressedSize = FSize;
    FCompressionRatio = 0;
    return;
  }
  FCompressionRatio = (1.0 - static_cast<double>(FCompressedSize) / static_cast<double>(FSize)) * 100.0;
}

void TSFSAdvancedFileStream::ReportProgress(long double percent) {
  if (OnProgress && !NoProgress) OnProgress(*this, static_cast<double>(percent));
}

BlockData TSFSAdvancedFileStream::LoadBlock(int32_t index) {
  if (index < 0 || index > LastIndex()) InvalidBlockRecord("LoadBlock", index);
  return LoadBlockWithin(index, FChain->DataLimit(index, LastIndex()));
}

BlockData TSFSAdvancedFileStream::LoadBlockWithin(int32_t index, int64_t limit) {
  const std::unique_ptr<uint8_t[]> packed = FChain->ReadPacked(index, limit);
  return FCodec.Unpack(FChain->Record(index), packed.get(), &FDecodeMemory);
}

void TSFSAdvancedFileStream::FetchBlock(int32_t index, PackedBlock& into) {
  CheckReadable(index);
  FChain->ReadPacked(index, FChain->DataLimit(index, LastIndex()), into.Data, into.Capacity);
  into.Record = FChain->Record(index);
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
    BlockRecord Record;
    std::unique_ptr<uint8_t[]> Packed;
    int64_t At;
    bool Ok;
  };
  // The records alone say which blocks qualify, before anything is read.
  int32_t end = index;
  for (int64_t at = 0; end <= LastIndex() && end - index < BatchBlocks(); ++end) {
    const int64_t wanted = end < LastIndex() ? BlockSize() : FSize - FPosition - at;
    if (FChain->Record(end).UnpackedSize != wanted || at + wanted > room || FCache.Find(end)) break;
    at += wanted;
  }
  if (end - index < (FWorkers ? 2 : 1)) return index - 1;
  std::vector<Job> jobs;
  int64_t at = 0;
  for (int32_t i = index; i < end; ++i) {
    const BlockRecord r = FChain->Record(i);
    std::unique_ptr<uint8_t[]> packed;
    try {
      packed = FChain->ReadPacked(i);
    } catch (const Exception&) {
      break;
    }
    jobs.push_back({r, std::move(packed), at, false});
    at += r.UnpackedSize;
  }
  RunBlocks(static_cast<int>(jobs.size()), [&](int k) {
    Job& job = jobs[static_cast<size_t>(k)];
    job.Ok = FCodec.TryUnpackInto(job.Record, job.Packed.get(), out + job.At);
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
  if (index < 0 || index > LastIndex()) InvalidBlockRecord("Read", index);
  if (index < LastIndex() && FChain->Record(index).UnpackedSize != BlockSize()) InvalidBlockRecord("Read", index);
}

const BlockData& TSFSAdvancedFileStream::BlockForRead(int32_t index) {
  CheckReadable(index);
  if (const BlockData* cached = FCache.Find(index)) return *cached;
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
    BlockRecord Record;
    std::unique_ptr<uint8_t[]> Packed;
    BlockData Block;
  };
  const int32_t last = std::min<int64_t>(LastIndex(), static_cast<int64_t>(index) + BatchBlocks() - 1);
  std::vector<Job> jobs;
  jobs.push_back({index, FChain->Record(index), FChain->ReadPacked(index), {}});
  for (int32_t i = index + 1; i <= last; ++i) {
    if (i < LastIndex() && FChain->Record(i).UnpackedSize != BlockSize()) break;
    std::unique_ptr<uint8_t[]> packed;
    try {
      packed = FChain->ReadPacked(i);
    } catch (...) {
      break;
    }
    jobs.push_back({i, FChain->Record(i), std::move(packed), {}});
  }
  RunBlocks(static_cast<int>(jobs.size()), [&](int k) {
    Job& job = jobs[static_cast<size_t>(k)];
    if (k == 0) {
      job.Block = FCodec.Unpack(job.Record, job.Packed.get());
      return;
    }
    try {
      job.Block = FCodec.Unpack(job.Record, job.Packed.get());
    } catch (...) {
      job.Block = BlockData{};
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
  if (threads < 1) threads = 1;
  if (threads == Threads()) return;
  FWorkers.reset();
  if (threads > 1) FWorkers = std::make_unique<BlockWorkers>(threads);
  // Dropping cached blocks is always safe; a read-ahead batch needs room
  // beside the blocks a caller may still come back to.
  FCache = BlockCache(kCachedBlocks + static_cast<size_t>(FWorkers ? BatchBlocks() : 0));
  // A plain file's enciphered pages are checked and deciphered on the same helpers.
  TTaskRunner runner;
  if (FWorkers) {
    runner.Threads = FWorkers->Threads();
    runner.Run = [workers = FWorkers.get()](int count, const std::function<void(int)>& task) {
      workers->Run(count, task);
    };
  }
  FDataStream->SetRunner(std::move(runner));
}

int TSFSAdvancedFileStream::Threads() const { return FWorkers ? FWorkers->Threads() : 1; }

void TSFSAdvancedFileStream::PageReadFailed(int32_t code) const {
  std::string reason;
  ErrorKind kind = ErrorKind::Damaged;
  switch (code) {
    case ResultCode(PageResult::HeaderRead):
    case ResultCode(PageResult::DataRead):
      reason = "a page lies beyond the end of the storage";
      kind = ErrorKind::CutShort;
      break;
    case ResultCode(PageResult::Checksum): reason = "a page does not match its checksum"; break;
    case ResultCode(PageResult::Decipher): reason = "a page cannot be deciphered"; break;
    case ResultCode(PageResult::PageKind): reason = "a page is not a data page of this file"; break;
    default: reason = "page error " + std::to_string(code); break;
  }
  throw Exception("TSFSAdvancedFileStream.Read",
                  "can not read " + QuotedName(FFileName) + " in " + QuotedName(FDataStream->FileSystem()->FileName) +
                      ", " + reason + ".",
                  kind);
}

int32_t TSFSAdvancedFileStream::Read(void* buffer, int32_t count) {
  ReportProgress(0);
  if (CompressionType() == 0) {
    const int32_t result = FDataStream->Read(buffer, count);
    // A read that stops at a page that failed delivers what came before it;
    // the next one, which starts there, raises rather than look like the end.
    if (result <= 0 && count > 0 && FDataStream->FileSystem()->LastError != 0)
      PageReadFailed(FDataStream->FileSystem()->LastError);
    ReportProgress(100);
    return result;
  }
  int32_t result = 0;
  FProgress = 0;
  if (FPosition > FSize) return 0;
  const int64_t blockSize = BlockSize();
  if (FPosition < FSize) {
    const int64_t index = FPosition / blockSize;
    if (index > LastIndex()) InvalidBlockRecord("Read", index);
    FCurrentBlock = static_cast<int32_t>(index);
  }
  FProgressBlocks = std::max<long double>(1, static_cast<long double>(FChain->Count()) - FCurrentBlock);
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
      const BlockData& block = BlockForRead(FCurrentBlock);
      if (offset + n > block.Length) InvalidBlockRecord("Read", FCurrentBlock);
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
  if (CompressionType() == 0) return FDataStream->Seek(offset, origin);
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

}  // namespace pictavo
