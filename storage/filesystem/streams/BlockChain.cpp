// Invariants after every public operation returns:
// - The records are BlockCount records in chain order, each keyed by its
//   record offset, the offsets strictly ascending.
// - 0 < BlockSize <= kMaxBlockSize once Load found a compressed file.
// - Nothing read from the stored file sizes a buffer or names an offset to
//   write at before it has been checked against the block size and the
//   file's length.
#include "storage/filesystem/streams/BlockChain.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "common/Error.h"
#include "compression/block/BlockCompression.h"
#include "storage/filesystem/streams/BlockHeader.h"
#include "storage/filesystem/streams/BlockCodec.h"
#include "storage/filesystem/streams/SFSUserFileStream.h"
#include "storage/format/StorageFormat.h"

namespace pictavo {

namespace {
constexpr int64_t kRecordSize = static_cast<int64_t>(BlockHeader::kSize);
constexpr int64_t kMaxChainOffset = UINT32_MAX;
}  // namespace

// The chain works for the compressed stream, and its callers know its
// failures by the stream's operations.
void InvalidBlockRecord(const char* operation, int64_t index) {
  throw Exception(std::string("TSFSAdvancedFileStream.") + operation,
                  "invalid block record, block = " + std::to_string(index) + ".", ErrorKind::Damaged);
}

BlockChain::BlockChain(TSFSUserFileStream& data) : FData(data), FRecords(std::make_unique<TSFSHeadersArray>()) {}

BlockChain::~BlockChain() = default;

void BlockChain::Create(uint8_t compressionType) {
  FHeader = StreamHeader{};
  FHeader.SetSignature();
  FHeader.SetBlockSize(BlockSizeForType(compressionType));
  FHeader.SetBlockCount(0);
  FHeader.SetVersion(StreamHeader::kVersionBits);
  FHeader.SetCompressionType(compressionType);
  std::array<uint8_t, StreamHeader::kSize> raw;
  FHeader.Encode(raw.data());
  FData.Seek(0, soBeginning);
  if (FData.Write(raw.data(), StreamHeader::kSize) < static_cast<int32_t>(StreamHeader::kSize))
    throw Exception("TSFSAdvancedFileStream.Create",
                    "error writing to data stream. May be data stream in read only mode.", ErrorKind::Damaged);
  FData.SetSize(StreamHeader::kSize);
}

bool BlockChain::Load() {
  const int64_t saved = FData.Position();
  const int64_t dataSize = FData.GetSize();
  FData.Seek(0, soBeginning);
  FRecords->SetItemCount(0);
  bool compressed = false;
  if (dataSize >= static_cast<int64_t>(StreamHeader::kSize)) {
    std::array<uint8_t, StreamHeader::kSize> raw;
    FData.ReadBuffer(raw.data(), StreamHeader::kSize);
    FHeader = StreamHeader::Decode(raw.data());
    compressed = FHeader.HasSignature() && FHeader.CompressionType() != 0;
  }
  if (compressed) Walk(dataSize);
  FData.SetPosition(saved);
  return compressed;
}

void BlockChain::Walk(int64_t dataSize) {
  // Every later offset and division rests on these two fields.
  if (BlockSize() <= 0 || BlockSize() > kMaxBlockSize)
    throw Exception("TSFSAdvancedFileStream.LoadHeader", "invalid block size = " + std::to_string(BlockSize()) + ".",
                    ErrorKind::Damaged);
  if (FHeader.HeaderExtension() < 0)
    throw Exception("TSFSAdvancedFileStream.LoadHeader",
                    "invalid header extension = " + std::to_string(FHeader.HeaderExtension()) + ".",
                    ErrorKind::Damaged);
  FData.Seek(FHeader.HeaderExtension(), soCurrent);
  const int32_t count = FHeader.BlockCount();
  for (int32_t i = 0; i < count; ++i) {
    const int64_t offset = FData.Position();
    if (dataSize - offset < kRecordSize) {
      Repair(i, offset, dataSize);
      break;
    }
    std::array<uint8_t, BlockHeader::kSize> raw;
    FData.ReadBuffer(raw.data(), BlockHeader::kSize);
    const BlockRecord r = BlockHeader::Decode(raw.data());
    FRecords->Add(r, offset);
    // A chain that steps back or stands still would loop until BlockCount ran
    // out, collecting records without end: refuse it here.
    if (i < count - 1 && static_cast<int64_t>(r.NextBlockOffset) < offset + kRecordSize)
      throw Exception("TSFSAdvancedFileStream.LoadHeader",
                      "the block chain does not advance after block " + std::to_string(i) + ".", ErrorKind::Damaged);
    FData.Seek(r.NextBlockOffset, soBeginning);
  }
}

// The chain ends before BlockCount records: keep the records found in full and
// cut the file where the next one should have begun. A pointer beyond the end
// of the file must not make the repair grow the file.
void BlockChain::Repair(int32_t found, int64_t offset, int64_t dataSize) {
  if (offset < dataSize) FData.SetSize(offset);
  FRecords->SetItemCount(found);
  SaveHeader();
}

void BlockChain::SaveHeader() {
  FHeader.SetBlockCount(Count());
  std::array<uint8_t, StreamHeader::kSize> raw;
  FHeader.Encode(raw.data());
  FData.Seek(0, soBeginning);
  FData.WriteBuffer(raw.data(), StreamHeader::kSize);
}

int64_t BlockChain::UnpackedTotal() const {
  int64_t total = 0;
  for (int32_t i = 0; i < Count(); ++i) total += static_cast<uint32_t>(Record(i).UnpackedSize);
  return total;
}

int64_t BlockChain::PackedTotal() const {
  int64_t total = 0;
  for (int32_t i = 0; i < Count(); ++i) total += static_cast<uint32_t>(Record(i).PackedSize);
  return total;
}

int64_t BlockChain::DataLimit(int32_t index, int32_t lastLoaded) {
  if (index < lastLoaded) return Offset(index + 1);
  return FData.GetSize();
}

// The record is checked before it sizes anything: the unpacked size against the
// block size, the packed data against the room up to the next record (or the
// end of the file), so that neither allocation follows a damaged value.
std::unique_ptr<uint8_t[]> BlockChain::ReadPacked(int32_t index, int64_t limit) {
  const int64_t dataStart = PackedStart(index, limit);
  std::unique_ptr<uint8_t[]> packed(new uint8_t[static_cast<size_t>(Record(index).PackedSize)]);
  ReadPackedAt(index, dataStart, packed.get());
  return packed;
}

// A kept buffer grows to the block size and an eighth at once: the blocks of
// one file are all about that large or smaller, so it grows once, not block by
// block, and the pages it does not use are never touched.
void BlockChain::ReadPacked(int32_t index, int64_t limit, std::unique_ptr<uint8_t[]>& buffer, size_t& capacity) {
  const int64_t dataStart = PackedStart(index, limit);
  const size_t needed = static_cast<size_t>(Record(index).PackedSize);
  if (!buffer || capacity < needed) {
    const size_t blockSize = static_cast<size_t>(BlockSize());
    const size_t room = std::max(needed, blockSize) + blockSize / 8;
    buffer.reset();  // the old memory goes before the new is taken
    capacity = 0;
    buffer.reset(new uint8_t[room]);
    capacity = room;
  }
  ReadPackedAt(index, dataStart, buffer.get());
}

int64_t BlockChain::PackedStart(int32_t index, int64_t limit) const {
  const BlockRecord& r = Record(index);
  const int64_t dataStart = Offset(index) + kRecordSize;
  if (!BlockCodec::RecordFits(r, BlockSize())) InvalidBlockRecord("LoadBlock", index);
  if (dataStart + r.PackedSize > limit)
    throw Exception("TSFSAdvancedFileStream.LoadBlock",
                    "block data lies beyond its room in the stored file, block = " + std::to_string(index) + ".",
                    ErrorKind::Damaged);
  return dataStart;
}

void BlockChain::ReadPackedAt(int32_t index, int64_t dataStart, uint8_t* out) {
  const int32_t size = Record(index).PackedSize;
  FData.Seek(dataStart, soBeginning);
  if (FData.Read(out, size) != size)
    throw Exception("TSFSAdvancedFileStream.LoadBlock", "read error, block = " + std::to_string(index) + ".",
                    ErrorKind::Damaged);
}

// Records that become visible again keep what they held before: clear them.
void BlockChain::Extend(int32_t count) {
  const int32_t old = Count();
  FRecords->SetItemCount(count);
  for (int32_t i = old; i < count; ++i) {
    FRecords->Header(i) = BlockRecord{};
    FRecords->SetKey(i, 0);
  }
}

void BlockChain::PlaceFirst() {
  FRecords->SetKey(0, static_cast<int64_t>(StreamHeader::kSize) + FHeader.HeaderExtension());
}

void BlockChain::SetContents(int32_t index, const BlockRecord& packed) {
  BlockRecord& r = FRecords->Header(index);
  r.UnpackedSize = packed.UnpackedSize;
  r.Checksum = packed.Checksum;
  r.PackedSize = packed.PackedSize;
}

// A damaged record would otherwise make the write overlap a block or grow the
// file to wherever it points.
void BlockChain::CheckAppendBase(int32_t lastKept) {
  const BlockRecord& r = Record(lastKept);
  const int64_t next = r.NextBlockOffset;
  if (r.PackedSize < 0 || next < Offset(lastKept) + kRecordSize + r.PackedSize || next > FData.GetSize())
    InvalidBlockRecord("Write", lastKept);
}

// Base + 16 + PackedSize, Base being the block's record offset as its
// predecessor names it.
uint32_t BlockChain::NextOffsetAfter(int32_t index) const {
  const int64_t base = index == 0 ? Offset(0) : Record(index - 1).NextBlockOffset;
  const int64_t next = base + kRecordSize + Record(index).PackedSize;
  if (next > kMaxChainOffset)
    throw Exception("TSFSAdvancedFileStream.Write", "the block chain would reach beyond 4 GiB of the stored file.",
                    ErrorKind::Damaged);
  return static_cast<uint32_t>(next);
}

void BlockChain::Relink() {
  for (int32_t i = 1; i < Count(); ++i) FRecords->SetKey(i, Record(i - 1).NextBlockOffset);
}

void BlockChain::WriteBlock(int32_t index, const uint8_t* packed) {
  const BlockRecord& r = Record(index);
  std::array<uint8_t, BlockHeader::kSize> raw;
  BlockHeader::Encode(r, raw.data());
  FData.Seek(Offset(index), soBeginning);
  FData.WriteBuffer(raw.data(), BlockHeader::kSize);
  FData.WriteBuffer(packed, r.PackedSize);
}

void BlockChain::CutBack(int32_t count, int64_t cutAt) {
  FRecords->SetItemCount(count);
  SaveHeader();
  FData.SetSize(cutAt);
}

void BlockChain::WriteAtEnd(int32_t index, const uint8_t* packed) {
  const int64_t end = FData.Seek(0, soEnd);
  BlockRecord& r = FRecords->Header(index);
  if (end + kRecordSize + r.PackedSize > kMaxChainOffset)
    throw Exception("TSFSAdvancedFileStream.SetSize", "the block chain would reach beyond 4 GiB of the stored file.",
                    ErrorKind::Damaged);
  r.NextBlockOffset = static_cast<uint32_t>(end + kRecordSize + r.PackedSize);
  FRecords->SetKey(index, end);
  WriteBlock(index, packed);
}

BlockChain::Snapshot BlockChain::Save() const {
  Snapshot s;
  for (int32_t i = 0; i < Count(); ++i) {
    s.Records.push_back(Record(i));
    s.Offsets.push_back(Offset(i));
  }
  return s;
}

void BlockChain::Restore(const Snapshot& s) {
  FRecords->SetItemCount(static_cast<int32_t>(s.Records.size()));
  for (size_t i = 0; i < s.Records.size(); ++i) {
    FRecords->Header(static_cast<int32_t>(i)) = s.Records[i];
    FRecords->SetKey(static_cast<int32_t>(i), s.Offsets[i]);
  }
}

}  // namespace pictavo
