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
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/Error.h"
#include "storage/filesystem/streams/BlockHeader.h"
#include "storage/filesystem/streams/SFSAdvancedFileStream.h"
#include "storage/filesystem/streams/SFSUserFileStream.h"

namespace pictavo {

namespace {
constexpr int64_t kRecordSize = static_cast<int64_t>(BlockHeader::kSize);
constexpr int64_t kMaxChainOffset = UINT32_MAX;
}  // namespace

// What a Write changes in memory before anything reaches the stored file.
struct TSFSAdvancedFileStream::TableSnapshot {
  int64_t Size;
  int64_t Position;
  std::vector<TSFSBlockRecord> Records;
  std::vector<int64_t> Keys;

  explicit TableSnapshot(const TSFSAdvancedFileStream& s) : Size(s.FSize), Position(s.FPosition) {
    for (int32_t i = 0; i < s.FBlocks->ItemCount(); ++i) {
      Records.push_back(s.FBlocks->Header(i));
      Keys.push_back(s.FBlocks->Key(i));
    }
  }

  void Restore(TSFSAdvancedFileStream& s) const {
    s.FSize = Size;
    s.FPosition = Position;
    s.FBlocks->SetItemCount(static_cast<int32_t>(Records.size()));
    for (size_t i = 0; i < Records.size(); ++i) {
      s.FBlocks->Header(static_cast<int32_t>(i)) = Records[i];
      s.FBlocks->SetKey(static_cast<int32_t>(i), Keys[i]);
    }
  }
};

int32_t TSFSAdvancedFileStream::Write(const void* buffer, int32_t count) {
  ReportProgress(0);
  if (FCompressionType == 0) {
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

// Records that become visible again keep what they held before: clear them.
void TSFSAdvancedFileStream::ExtendBlocks(int32_t count) {
  const int32_t old = FBlocks->ItemCount();
  FBlocks->SetItemCount(count);
  for (int32_t i = old; i < count; ++i) {
    FBlocks->Header(i) = TSFSBlockRecord{};
    FBlocks->SetKey(i, 0);
  }
}

// A new block behind a last block that this Write does not rewrite goes where
// that block's NextBlockOffset points; that must be behind its data and within
// the file, or a damaged record would make the write overlap a block or grow
// the file to wherever it points.
void TSFSAdvancedFileStream::CheckAppendBase(int32_t lastKept) {
  const TSFSBlockRecord& r = FBlocks->Header(lastKept);
  const int64_t next = r.NextBlockOffset;
  if (r.PackedSize < 0 || next < FBlocks->Key(lastKept) + kRecordSize + r.PackedSize ||
      next > FDataStream->GetSize())
    InvalidRecord("Write", lastKept);
}

// Where the record after block index begins once that block is laid behind its
// predecessor: Base + 16 + PackedSize, Base being the block's record offset.
uint32_t TSFSAdvancedFileStream::NextOffsetAfter(int32_t index) const {
  const int64_t base = index == 0 ? FBlocks->Key(0) : FBlocks->Header(index - 1).NextBlockOffset;
  const int64_t next = base + kRecordSize + FBlocks->Header(index).PackedSize;
  if (next > kMaxChainOffset)
    throw Exception("TSFSAdvancedFileStream.Write - the block chain would reach beyond 4 GiB of the stored file.");
  return static_cast<uint32_t>(next);
}

void TSFSAdvancedFileStream::WriteBlock(int32_t index, const uint8_t* packed) {
  const TSFSBlockRecord& r = FBlocks->Header(index);
  const BlockHeader record = BlockHeader::Encode(r);
  FDataStream->Seek(FBlocks->Key(index), soBeginning);
  FDataStream->WriteBuffer(record.bytes.data(), BlockHeader::kSize);
  FDataStream->WriteBuffer(packed, r.PackedSize);
}

// Blocks packed by someone else must be exactly the ones this Write would
// pack: a new stream's first Write, one block per BlockSize bytes.
int32_t TSFSAdvancedFileStream::WritePacked(const uint8_t* buffer, int32_t count, std::vector<TPackedBlock> blocks) {
  if (FCompressionType == 0 || FSize != 0 || FPosition != 0 || count <= 0)
    throw Exception("TSFSAdvancedFileStream.Write - packed blocks go only into a new compressed stream.");
  const int64_t blockSize = BlockSize();
  if (static_cast<int64_t>(blocks.size()) != (count + blockSize - 1) / blockSize)
    throw Exception("TSFSAdvancedFileStream.Write - the packed blocks do not cover the data.");
  for (size_t k = 0; k < blocks.size(); ++k)
    if (blocks[k].Record.UnpackedSize != std::min<int64_t>(blockSize, count - static_cast<int64_t>(k) * blockSize) ||
        !blocks[k].Data)
      throw Exception("TSFSAdvancedFileStream.Write - the packed blocks do not cover the data.");
  ReportProgress(0);
  return WriteCompressed(buffer, count, &blocks);
}

int32_t TSFSAdvancedFileStream::WriteCompressed(const uint8_t* buffer, int32_t count,
                                                std::vector<TPackedBlock>* packedAhead) {
  const int64_t blockSize = BlockSize();
  const int64_t first64 = FPosition / blockSize;
  const int64_t last64 = (FPosition + count - 1) / blockSize;
  const int32_t oldLast = LastIndex();
  // Size beyond what the records cover (a damaged record) would leave blocks
  // between the old last and the first written one without a record.
  if (first64 > oldLast + 1) InvalidRecord("Write", oldLast + 1);
  if (last64 >= INT32_MAX)
    throw Exception("TSFSAdvancedFileStream.Write - the block chain would reach beyond 4 GiB of the stored file.");
  const auto first = static_cast<int32_t>(first64);
  const auto last = static_cast<int32_t>(last64);
  if (first > oldLast && first > 0) CheckAppendBase(first - 1);

  const TableSnapshot snapshot(*this);
  std::vector<std::unique_ptr<uint8_t[]>> pending;
  std::deque<std::pair<int32_t, TBlockData>> recent;  // the newest unpacked blocks, for the cache
  int32_t lastDone = first - 1;
  try {
    bool growing = false;
    if (last > oldLast) {
      growing = true;
      ExtendBlocks(last + 1);
    }
    if (FSize == 0) FBlocks->SetKey(0, static_cast<int64_t>(StreamHeader::kSize) + FHeader.HeaderExtension());
    FProgress = 0;
    FProgressBlocks = std::max<long double>(1, static_cast<long double>(FBlocks->ItemCount()) - FCurrentBlock);
    const int64_t writeStart = FPosition;
    if (FPosition + count > FSize) FSize = FPosition + count;
    FPosition += count;

    // Rounds of BatchBlocks blocks: each round's blocks are compressed side by
    // side, then taken into the chain in order. A round holds only blocks
    // certain to be rewritten (those up to last, or all once the chain grows),
    // so the rounds rewrite exactly the blocks one block at a time would.
    int32_t i = first;
    while (i <= LastIndex() && (growing || i <= last)) {
      const int32_t end = std::min<int64_t>(growing ? LastIndex() : last, static_cast<int64_t>(i) + BatchBlocks() - 1);
      const auto n = static_cast<size_t>(end - i + 1);
      std::vector<TBlockData> bufs(n);
      std::vector<TSFSBlockRecord> records(n);
      std::vector<std::unique_ptr<uint8_t[]>> packed(n);
      for (size_t k = 0; k < n; ++k) {
        const int32_t j = i + static_cast<int32_t>(k);
        TBlockData& buf = bufs[k];
        buf.Data.reset(new uint8_t[static_cast<size_t>(blockSize)]());
        // Only blocks that existed before this Write have bytes to keep.
        if (j <= oldLast) {
          const TBlockData* loaded = FCache.Find(j);
          TBlockData fresh;
          if (loaded == nullptr) {
            fresh = LoadBlockWithin(j, BlockDataLimit(j, oldLast));
            loaded = &fresh;
          }
          if (j < oldLast && loaded->Length != blockSize) InvalidRecord("Write", j);
          std::memcpy(buf.Data.get(), loaded->Data.get(), static_cast<size_t>(loaded->Length));
        }
        if (j <= last) {
          const int64_t blockStart = j == first ? writeStart : static_cast<int64_t>(j) * blockSize;
          const int64_t offset = blockStart % blockSize;
          const int64_t length =
              j == last ? ((writeStart + count - 1) % blockSize) - offset + 1 : blockSize - offset;
          std::memcpy(buf.Data.get() + offset, buffer + (blockStart - writeStart), static_cast<size_t>(length));
        }
        const int64_t rest = FSize % blockSize;
        buf.Length = static_cast<int32_t>(j == LastIndex() && rest > 0 ? rest : blockSize);
        records[k] = FBlocks->Header(j);
      }
      if (packedAhead != nullptr) {
        for (size_t k = 0; k < n; ++k) {
          TPackedBlock& ahead = (*packedAhead)[static_cast<size_t>(i - first) + k];
          records[k].UnpackedSize = ahead.Record.UnpackedSize;
          records[k].Checksum = ahead.Record.Checksum;
          records[k].PackedSize = ahead.Record.PackedSize;
          packed[k] = std::move(ahead.Data);
        }
      } else {
        RunBlocks(static_cast<int>(n), [&](int k) {
          const auto u = static_cast<size_t>(k);
          packed[u] = PrepareBufferForWriting(bufs[u].Data.get(), bufs[u].Length, records[u]);
        });
      }
      for (size_t k = 0; k < n; ++k, ++i) {
        ReportProgress(FProgress);
        TSFSBlockRecord& record = FBlocks->Header(i);
        const int32_t oldPacked = record.PackedSize;
        record = records[k];
        pending.push_back(std::move(packed[k]));
        if (i == LastIndex()) record.NextBlockOffset = NextOffsetAfter(i);
        if (record.PackedSize > oldPacked) growing = true;
        if (growing && i != LastIndex()) record.NextBlockOffset = NextOffsetAfter(i);
        recent.emplace_back(i, std::move(bufs[k]));
        if (recent.size() > kCachedBlocks) recent.pop_front();
        FProgress += 100.0L / FProgressBlocks;
      }
    }
    lastDone = i - 1;
    if (growing)
      for (int32_t s = 1; s <= LastIndex(); ++s) FBlocks->SetKey(s, FBlocks->Header(s - 1).NextBlockOffset);
  } catch (...) {
    snapshot.Restore(*this);
    throw;
  }

  // From here on the stored file changes; cached copies of these blocks go.
  FCache.DropRange(first, lastDone);
  for (int32_t j = first; j <= lastDone; ++j) {
    ReportProgress(FProgress);
    WriteBlock(j, pending[static_cast<size_t>(j - first)].get());
  }
  FHeader.SetBlockCount(FBlocks->ItemCount());
  SaveHeader();
  pending.clear();
  for (auto& [index, block] : recent) FCache.Put(index, std::move(block));
  UpdateStatistics();
  ReportProgress(100);
  return count;
}

void TSFSAdvancedFileStream::SetSize(int64_t newSize) {
  if (FCompressionType == 0) {
    FDataStream->SetSize(newSize);
    return;
  }
  if (newSize == FSize) return;
  if (newSize < 0)
    throw Exception("TSFSAdvancedFileStream.SetSize - invalid size = " + std::to_string(newSize) + ".");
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
    throw Exception("TSFSAdvancedFileStream.SetSize - error extending file. NewSize = " + std::to_string(newSize) +
                    ", extSize = " + std::to_string(extension));
}

void TSFSAdvancedFileStream::ShrinkTo(int64_t newSize) {
  const int64_t blockSize = BlockSize();
  const int64_t index64 = newSize / blockSize;
  const auto rest = static_cast<int32_t>(newSize % blockSize);
  if (index64 > LastIndex()) InvalidRecord("SetSize", index64);
  const auto index = static_cast<int32_t>(index64);
  std::unique_ptr<uint8_t[]> packed;
  if (rest > 0) {
    const TBlockData block = LoadBlock(index);
    if (rest > block.Length) InvalidRecord("SetSize", index);
    TSFSBlockRecord record = FBlocks->Header(index);
    packed = PrepareBufferForWriting(block.Data.get(), rest, record);
    FBlocks->Header(index) = record;
  }
  const int64_t cutAt = FBlocks->Key(index);
  const int32_t kept = index + (rest > 0 ? 1 : 0);
  FCache.DropFrom(index);
  FHeader.SetBlockCount(kept);
  FBlocks->SetItemCount(kept);
  SaveHeader();
  FDataStream->SetSize(cutAt);
  if (rest > 0) {
    const int64_t end = FDataStream->Seek(0, soEnd);
    TSFSBlockRecord& record = FBlocks->Header(index);
    if (end + kRecordSize + record.PackedSize > kMaxChainOffset)
      throw Exception("TSFSAdvancedFileStream.SetSize - the block chain would reach beyond 4 GiB of the stored file.");
    record.NextBlockOffset = static_cast<uint32_t>(end + kRecordSize + record.PackedSize);
    FBlocks->SetKey(index, end);
    WriteBlock(index, packed.get());
  }
  FSize = newSize;
  if (FPosition > newSize) Seek(0, soEnd);
  UpdateStatistics();
}

}  // namespace pictavo
