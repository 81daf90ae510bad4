// One block of a compressed stored file, packed or unpacked on its own: the
// block's bytes compressed with the method of the file's compression type,
// and the CRC-16/ARC of the uncompressed bytes kept in the block's record.
//
// The codec holds the compression type and nothing else, so any thread may
// use it, and one codec may serve many threads at once: the stream packs and
// unpacks the blocks of one call side by side with it, and the tool packs and
// unpacks the blocks of many files on its own threads without a stream.
#pragma once

#include <cstdint>
#include <memory>

#include "storage/engine/arrays/TSFSHeadersArray.h"
#include "storage/filesystem/streams/BlockCache.h"

namespace pictavo {

class KeptMemory;

// One block as it lies in the stored file: its record and its packed bytes.
struct PackedBlock {
  BlockRecord Record;
  std::unique_ptr<uint8_t[]> Data;
  size_t Capacity = 0;  // the room at Data when it is known (a buffer kept for reuse), else 0
};

class BlockCodec {
public:
  explicit BlockCodec(uint8_t compressionType) : FType(compressionType) {}

  uint8_t CompressionType() const { return FType; }

  // Checksums and compresses count bytes. The record's UnpackedSize, Checksum
  // and PackedSize are set; NextBlockOffset is left 0 for the chain to fill.
  PackedBlock Pack(const uint8_t* data, int32_t count) const;

  // Decompresses the packed bytes of record into out (UnpackedSize bytes) and
  // checks that they are exactly UnpackedSize bytes with the record's CRC;
  // raises the common error otherwise. memory: the caller's working memory
  // for the decoder (see DecompressBlockInto), when it keeps one.
  void UnpackInto(const BlockRecord& record, const uint8_t* packed, uint8_t* out,
                  KeptMemory* memory = nullptr) const;
  void UnpackInto(const PackedBlock& block, uint8_t* out) const { UnpackInto(block.Record, block.Data.get(), out); }
  BlockData Unpack(const BlockRecord& record, const uint8_t* packed, KeptMemory* memory = nullptr) const;
  // UnpackInto that reports failure instead of raising it, for a batch that
  // stops at the first block it cannot have and leaves the error to a later,
  // ordinary read.
  bool TryUnpackInto(const BlockRecord& record, const uint8_t* packed, uint8_t* out) const;

  // Whether a record read from the stored file may size buffers: it holds
  // 1 to blockSize bytes, packed into at least one.
  static bool RecordFits(const BlockRecord& record, int32_t blockSize) {
    return record.UnpackedSize >= 1 && record.UnpackedSize <= blockSize && record.PackedSize >= 1;
  }

private:
  uint8_t FType;
};

}  // namespace pictavo
