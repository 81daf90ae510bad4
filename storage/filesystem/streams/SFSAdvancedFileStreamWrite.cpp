// Writing and resizing a compressed stored file.
//
// Layout rules the writer keeps: every block but the last holds BlockSize
// bytes; a block whose new packed form is no longer than the old one is
// rewritten at its old record offset; once a block's packed form has grown,
// every block after it is packed again and laid back to back behind it. All
// packed data of a Write is held in memory until every block has been
// prepared, so no block is overwritten before it has been read, and a failure
// while preparing leaves both the stored file and the stream as they were.
// Write never cuts the stored file; a shrinking SetSize cuts it behind the last
// block kept.
//
// A Write runs in phases: PlanWrite checks which blocks it touches,
// LayOutBlocks prepares, packs and places them in the chain (in memory only),
// and StoreBlocks writes them and the header out.
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/Error.h"
#include "storage/filesystem/streams/SFSAdvancedFileStream.h"
#include "storage/filesystem/streams/SFSUserFileStream.h"

namespace pictavo {

// One compressed Write: the blocks it touches and what it has made of them.
struct TSFSAdvancedFileStream::WriteJob {
  const uint8_t* Buffer = nullptr;
  int32_t Count = 0;
  int64_t Start = 0;    // stream position of Buffer[0]
  int32_t First = 0;    // first and last block the bytes fall in
  int32_t Last = 0;
  int32_t OldLast = 0;  // last block before the Write
  int32_t LastDone = 0;  // last block laid out (and to be stored)
  // Every block from here on is rewritten: the chain grew, or a block's
  // packed form did and the blocks behind it must move.
  bool Growing = false;
  std::vector<PackedBlock>* Ahead = nullptr;
  std::vector<std::unique_ptr<uint8_t[]>> Pending;    // packed data of First.., in order
  std::deque<std::pair<int32_t, BlockData>> Recent;  // the newest unpacked blocks, for the cache
};

int32_t TSFSAdvancedFileStream::Write(const void* buffer, int32_t count) {
  ReportProgress(0);
  if (CompressionType() == 0) {
    const int32_t result = FDataStream->Write(buffer, count);
    ReportProgress(100);
    return result;
  }
  if (count <= 0) return 0;
  if (FPosition > FSize) {
    const int64_t p = FPosition;
    SetSize(p);  // fills the gap with zero bytes
    Seek(p, soBeginning);
  }
  return WriteCompressed(static_cast<const uint8_t*>(buffer), count);
}

// Blocks packed by someone else must be exactly the ones this Write would
// pack: a new stream's first Write, one block per BlockSize bytes.
int32_t TSFSAdvancedFileStream::WritePacked(const uint8_t* buffer, int32_t count, std::vector<PackedBlock> blocks) {
  if (CompressionType() == 0 || FSize != 0 || FPosition != 0 || count <= 0)
    throw Exception("TSFSAdvancedFileStream.Write", "packed blocks go only into a new compressed stream.",
                    ErrorKind::Damaged);
  const int64_t blockSize = BlockSize();
  if (static_cast<int64_t>(blocks.size()) != (count + blockSize - 1) / blockSize)
    throw Exception("TSFSAdvancedFileStream.Write", "the packed blocks do not cover the data.", ErrorKind::Damaged);
  for (size_t k = 0; k < blocks.size(); ++k)
    if (blocks[k].Record.UnpackedSize != std::min<int64_t>(blockSize, count - static_cast<int64_t>(k) * blockSize) ||
        !blocks[k].Data)
      throw Exception("TSFSAdvancedFileStream.Write", "the packed blocks do not cover the data.", ErrorKind::Damaged);
  ReportProgress(0);
  return WriteCompressed(buffer, count, &blocks);
}

int32_t TSFSAdvancedFileStream::WriteCompressed(const uint8_t* buffer, int32_t count,
                                                std::vector<PackedBlock>* packedAhead) {
  WriteJob job = PlanWrite(buffer, count, packedAhead);
  const int64_t size = FSize;
  const int64_t position = FPosition;
  const BlockChain::Snapshot snapshot = FChain->Save();
  try {
    LayOutBlocks(job);
  } catch (...) {
    FSize = size;
    FPosition = position;
    FChain->Restore(snapshot);
    throw;
  }
  StoreBlocks(job);
  return count;
}

TSFSAdvancedFileStream::WriteJob TSFSAdvancedFileStream::PlanWrite(const uint8_t* buffer, int32_t count,
                                                                   std::vector<PackedBlock>* packedAhead) {
  const int64_t blockSize = BlockSize();
  const int64_t first = FPosition / blockSize;
  const int64_t last = (FPosition + count - 1) / blockSize;
  const int32_t oldLast = LastIndex();
  // Size beyond what the records cover (a damaged record) would leave blocks
  // between the old last and the first written one without a record.
  if (first > oldLast + 1) InvalidBlockRecord("Write", oldLast + 1);
  if (last >= INT32_MAX)
    throw Exception("TSFSAdvancedFileStream.Write", "the block chain would reach beyond 4 GiB of the stored file.",
                    ErrorKind::Damaged);
  // A new block behind a last block that this Write does not rewrite goes
  // where that block's NextBlockOffset points.
  if (first > oldLast && first > 0) FChain->CheckAppendBase(static_cast<int32_t>(first) - 1);
  WriteJob job;
  job.Buffer = buffer;
  job.Count = count;
  job.Start = FPosition;
  job.First = static_cast<int32_t>(first);
  job.Last = static_cast<int32_t>(last);
  job.OldLast = oldLast;
  job.LastDone = job.First - 1;
  job.Ahead = packedAhead;
  return job;
}

// Rounds of BatchBlocks blocks: each round's blocks are compressed side by
// side, then taken into the chain in order. A round holds only blocks certain
// to be rewritten (those up to Last, or all once the chain grows), so the
// rounds rewrite exactly the blocks one block at a time would.
void TSFSAdvancedFileStream::LayOutBlocks(WriteJob& job) {
  if (job.Last > job.OldLast) {
    job.Growing = true;
    FChain->Extend(job.Last + 1);
  }
  if (FSize == 0) FChain->PlaceFirst();
  FProgress = 0;
  FProgressBlocks = std::max<long double>(1, static_cast<long double>(FChain->Count()) - FCurrentBlock);
  if (FPosition + job.Count > FSize) FSize = FPosition + job.Count;
  FPosition += job.Count;
  int32_t i = job.First;
  while (i <= LastIndex() && (job.Growing || i <= job.Last)) {
    const int32_t end = RoundEnd(job, i);
    std::vector<BlockData> blocks;
    for (int32_t j = i; j <= end; ++j) blocks.push_back(PrepareBlock(job, j));
    std::vector<PackedBlock> packed = PackRound(job, i, blocks);
    for (size_t k = 0; k < packed.size(); ++k, ++i) TakeIntoChain(job, i, std::move(packed[k]), std::move(blocks[k]));
  }
  job.LastDone = i - 1;
  if (job.Growing) FChain->Relink();
}

int32_t TSFSAdvancedFileStream::RoundEnd(const WriteJob& job, int32_t from) const {
  return std::min<int64_t>(job.Growing ? LastIndex() : job.Last, static_cast<int64_t>(from) + BatchBlocks() - 1);
}

// The block's bytes after the Write: what it held before, overlaid with the
// part of the buffer that falls in it. Size and position are already those
// after the Write.
BlockData TSFSAdvancedFileStream::PrepareBlock(const WriteJob& job, int32_t index) {
  const int64_t blockSize = BlockSize();
  BlockData block;
  // Not zeroed as a whole: only the block's Length bytes are ever read, and
  // of those what neither the old block nor the buffer fills is zeroed below.
  // A small file in a large block so touches only its own bytes.
  block.Data.reset(new uint8_t[static_cast<size_t>(blockSize)]);
  const int64_t rest = FSize % blockSize;
  block.Length = static_cast<int32_t>(index == LastIndex() && rest > 0 ? rest : blockSize);
  int64_t kept = 0;  // [0, kept) holds the old block's bytes
  int64_t from = 0, to = 0;  // [from, to) holds the buffer's
  // Only blocks that existed before this Write have bytes to keep.
  if (index <= job.OldLast) {
    const BlockData* loaded = FCache.Find(index);
    BlockData fresh;
    if (loaded == nullptr) {
      fresh = LoadBlockWithin(index, FChain->DataLimit(index, job.OldLast));
      loaded = &fresh;
    }
    if (index < job.OldLast && loaded->Length != blockSize) InvalidBlockRecord("Write", index);
    std::memcpy(block.Data.get(), loaded->Data.get(), static_cast<size_t>(loaded->Length));
    kept = loaded->Length;
  }
  if (index <= job.Last) {
    const int64_t blockStart = index == job.First ? job.Start : static_cast<int64_t>(index) * blockSize;
    const int64_t offset = blockStart % blockSize;
    const int64_t length =
        index == job.Last ? ((job.Start + job.Count - 1) % blockSize) - offset + 1 : blockSize - offset;
    std::memcpy(block.Data.get() + offset, job.Buffer + (blockStart - job.Start), static_cast<size_t>(length));
    from = offset;
    to = offset + length;
  }
  // The gaps (a Write that starts past the old end) read as zeros.
  const int64_t end = block.Length;
  const auto zero = [&](int64_t a, int64_t b) {
    b = std::min(b, end);
    if (a < b) std::memset(block.Data.get() + a, 0, static_cast<size_t>(b - a));
  };
  if (to > from) {
    zero(kept, from);
    zero(std::max(kept, to), end);
  } else {
    zero(kept, end);
  }
  return block;
}

// The round's blocks packed side by side, or taken from those packed ahead.
std::vector<PackedBlock> TSFSAdvancedFileStream::PackRound(WriteJob& job, int32_t from,
                                                            std::vector<BlockData>& blocks) {
  std::vector<PackedBlock> packed(blocks.size());
  if (job.Ahead != nullptr) {
    for (size_t k = 0; k < blocks.size(); ++k)
      packed[k] = std::move((*job.Ahead)[static_cast<size_t>(from - job.First) + k]);
    return packed;
  }
  RunBlocks(static_cast<int>(blocks.size()), [&](int k) {
    const auto u = static_cast<size_t>(k);
    packed[u] = FCodec.Pack(blocks[u].Data.get(), blocks[u].Length);
  });
  return packed;
}

// A block whose packed form outgrows its room moves the rest of the chain:
// from it on, each record names the place right behind its block.
void TSFSAdvancedFileStream::TakeIntoChain(WriteJob& job, int32_t index, PackedBlock packed, BlockData block) {
  ReportProgress(FProgress);
  const int32_t oldPacked = FChain->Record(index).PackedSize;
  FChain->SetContents(index, packed.Record);
  job.Pending.push_back(std::move(packed.Data));
  if (index == LastIndex()) FChain->SetNextOffset(index, FChain->NextOffsetAfter(index));
  if (packed.Record.PackedSize > oldPacked) job.Growing = true;
  if (job.Growing && index != LastIndex()) FChain->SetNextOffset(index, FChain->NextOffsetAfter(index));
  job.Recent.emplace_back(index, std::move(block));
  if (job.Recent.size() > kCachedBlocks) job.Recent.pop_front();
  FProgress += 100.0L / FProgressBlocks;
}

void TSFSAdvancedFileStream::StoreBlocks(WriteJob& job) {
  // From here on the stored file changes; cached copies of these blocks go.
  FCache.DropRange(job.First, job.LastDone);
  for (int32_t j = job.First; j <= job.LastDone; ++j) {
    ReportProgress(FProgress);
    FChain->WriteBlock(j, job.Pending[static_cast<size_t>(j - job.First)].get());
  }
  FChain->SaveHeader();
  job.Pending.clear();
  for (auto& [index, block] : job.Recent) FCache.Put(index, std::move(block));
  UpdateStatistics();
  ReportProgress(100);
}

void TSFSAdvancedFileStream::SetSize(int64_t newSize) {
  if (CompressionType() == 0) {
    FDataStream->SetSize(newSize);
    return;
  }
  if (newSize == FSize) return;
  if (newSize < 0)
    throw Exception("TSFSAdvancedFileStream.SetSize", "invalid size = " + std::to_string(newSize) + ".",
                    ErrorKind::Damaged);
  if (newSize > FSize)
    GrowTo(newSize);
  else
    ShrinkTo(newSize);
}

// The zero bytes go through Write a block at a time: the first piece up to the
// next block boundary, then whole blocks. This lays the blocks out exactly as
// one Write of the whole extension would, without a buffer of its size (and
// so also for extensions beyond the 32-bit count of one Write).
void TSFSAdvancedFileStream::GrowTo(int64_t newSize) {
  Seek(0, soEnd);
  const int64_t extension = newSize - FSize;
  const int64_t blockSize = BlockSize();
  std::unique_ptr<uint8_t[]> zeros(new uint8_t[static_cast<size_t>(std::min(extension, blockSize))]());
  int64_t written = 0;
  NoProgress = true;
  try {
    while (written < extension) {
      const int64_t room = blockSize - FPosition % blockSize;
      const auto piece = static_cast<int32_t>(std::min(extension - written, room));
      const int32_t done = Write(zeros.get(), piece);
      written += done;
      if (done != piece) break;
    }
  } catch (...) {
    NoProgress = false;
    throw;
  }
  NoProgress = false;
  if (written != extension)
    throw Exception(
        "TSFSAdvancedFileStream.SetSize",
        "error extending file. NewSize = " + std::to_string(newSize) + ", extSize = " + std::to_string(extension),
        ErrorKind::Damaged);
}

// The block the new end falls in is packed again with the bytes it keeps and
// moves to the end of the cut file.
void TSFSAdvancedFileStream::ShrinkTo(int64_t newSize) {
  const int64_t blockSize = BlockSize();
  const int64_t index64 = newSize / blockSize;
  const auto rest = static_cast<int32_t>(newSize % blockSize);
  if (index64 > LastIndex()) InvalidBlockRecord("SetSize", index64);
  const auto index = static_cast<int32_t>(index64);
  PackedBlock packed;
  if (rest > 0) {
    const BlockData block = LoadBlock(index);
    if (rest > block.Length) InvalidBlockRecord("SetSize", index);
    packed = FCodec.Pack(block.Data.get(), rest);
    FChain->SetContents(index, packed.Record);
  }
  const int64_t cutAt = FChain->Offset(index);
  const int32_t kept = index + (rest > 0 ? 1 : 0);
  FCache.DropFrom(index);
  FChain->CutBack(kept, cutAt);
  if (rest > 0) FChain->WriteAtEnd(index, packed.Data.get());
  FSize = newSize;
  if (FPosition > newSize) Seek(0, soEnd);
  UpdateStatistics();
}

}  // namespace pictavo
