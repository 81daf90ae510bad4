// Where the blocks of one compressed stored file lie: the 128-byte stream
// header at offset 0 and the chain of block records behind it, read from and
// written to the raw stream of the stored file.
//
// Chain layout: the first record lies at 128 + HeaderExtension; each record's
// NextBlockOffset names the next one (the last one's is written, not
// followed). Records may leave gaps between them and the file may run on
// behind the last block. Records lie within the first 4 GiB (NextBlockOffset
// is 32-bit).
//
// In memory the chain is the stream header and one BlockRecord per block,
// keyed by the offset of its record; the offsets strictly ascend (Load refuses
// a chain that does not). The chain knows nothing of what the blocks hold: it
// checks records against the file before they size anything, reads and writes
// packed data, and keeps the offsets consistent as blocks grow or move.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "storage/engine/arrays/TSFSHeadersArray.h"
#include "storage/filesystem/streams/StreamHeader.h"

namespace pictavo {

class TSFSUserFileStream;

// Raises "TSFSAdvancedFileStream.<operation> - invalid block record, block = <index>.".
[[noreturn]] void InvalidBlockRecord(const char* operation, int64_t index);

class BlockChain {
public:
  explicit BlockChain(TSFSUserFileStream& data);
  ~BlockChain();

  // Writes the header of a new compressed file with no blocks and cuts the
  // file behind it.
  void Create(uint8_t compressionType);
  // Reads the header and walks the chain; false when the file lies plain (the
  // records are then empty). A chain that ends early is cut back to the
  // records found in full, on disk as in memory.
  bool Load();
  // Writes the header with BlockCount set to the records held.
  void SaveHeader();

  const StreamHeader& Header() const { return FHeader; }
  int32_t BlockSize() const { return FHeader.BlockSize(); }
  const TSFSHeadersArray& Records() const { return *FRecords; }
  int32_t Count() const { return FRecords->ItemCount(); }
  int32_t LastIndex() const { return Count() - 1; }
  const BlockRecord& Record(int32_t index) const { return FRecords->Header(index); }
  int64_t Offset(int32_t index) const { return FRecords->Key(index); }
  // The sums of the records' sizes, each read as unsigned as stored.
  int64_t UnpackedTotal() const;
  int64_t PackedTotal() const;

  // Where block index's data must end: the next record when the chain holds
  // one up to lastLoaded, else the end of the stored file.
  int64_t DataLimit(int32_t index, int32_t lastLoaded);
  // The packed bytes of block index, its record first checked against the
  // block size and its data against limit.
  std::unique_ptr<uint8_t[]> ReadPacked(int32_t index, int64_t limit);
  // The same into buffer, which has room for capacity bytes and is replaced by
  // a larger one only when the block needs more, so that a reader of many
  // blocks writes into memory it already has instead of fresh pages each time.
  void ReadPacked(int32_t index, int64_t limit, std::unique_ptr<uint8_t[]>& buffer, size_t& capacity);
  std::unique_ptr<uint8_t[]> ReadPacked(int32_t index) { return ReadPacked(index, DataLimit(index, LastIndex())); }

  // Grows the records to count; the new ones are cleared.
  void Extend(int32_t count);
  // The first record of an empty file goes right behind the header.
  void PlaceFirst();
  // Takes a block's new sizes and checksum; its offsets stay.
  void SetContents(int32_t index, const BlockRecord& packed);
  void SetNextOffset(int32_t index, uint32_t next) { FRecords->Header(index).NextBlockOffset = next; }
  // Fails unless a block appended behind lastKept may go where lastKept's
  // NextBlockOffset points: behind its data and within the file.
  void CheckAppendBase(int32_t lastKept);
  // Where the record after block index begins once that block is laid right
  // behind its predecessor.
  uint32_t NextOffsetAfter(int32_t index) const;
  // Sets every record's offset from its predecessor's NextBlockOffset.
  void Relink();
  void WriteBlock(int32_t index, const uint8_t* packed);
  // Keeps the first count records, saves the header and cuts the file at
  // cutAt.
  void CutBack(int32_t count, int64_t cutAt);
  // Writes block index (the last one) at the end of the file.
  void WriteAtEnd(int32_t index, const uint8_t* packed);

  // The records and offsets, to undo a change that failed before it reached
  // the stored file.
  struct Snapshot {
    std::vector<BlockRecord> Records;
    std::vector<int64_t> Offsets;
  };
  Snapshot Save() const;
  void Restore(const Snapshot& snapshot);

private:
  // Where block index's data begins, its record first checked against the
  // block size and its data against limit.
  int64_t PackedStart(int32_t index, int64_t limit) const;
  void ReadPackedAt(int32_t index, int64_t dataStart, uint8_t* out);
  void Walk(int64_t dataSize);
  void Repair(int32_t found, int64_t offset, int64_t dataSize);

  TSFSUserFileStream& FData;
  StreamHeader FHeader;
  std::unique_ptr<TSFSHeadersArray> FRecords;
};

}  // namespace pictavo
