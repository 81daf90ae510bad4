// The 16-byte record in front of every block of a compressed stored file,
// followed by PackedSize bytes of compressed data.
//
// Offset Width Field            Contents
//   0     4    PackedSize       signed: compressed bytes after the record
//   4     4    UnpackedSize     signed: uncompressed bytes of the block
//   8     4    Checksum         CRC-16/ARC of the uncompressed bytes, high half 0
//  12     4    NextBlockOffset  unsigned: offset of the next record in the file
//
// In memory the record is a TSFSBlockRecord (kept by TSFSHeadersArray).
#pragma once

#include <array>
#include <cstdint>

#include "common/LittleEndian.h"
#include "storage/engine/arrays/TSFSHeadersArray.h"

namespace pictavo {

struct BlockHeader {
  static constexpr size_t kSize = 16;
  std::array<uint8_t, kSize> bytes{};

  static BlockHeader Encode(const TSFSBlockRecord& r) {
    BlockHeader h;
    le::PutI32(&h.bytes[0], r.PackedSize);
    le::PutI32(&h.bytes[4], r.UnpackedSize);
    le::PutU32(&h.bytes[8], r.Checksum);
    le::PutU32(&h.bytes[12], r.NextBlockOffset);
    return h;
  }

  TSFSBlockRecord Decode() const {
    TSFSBlockRecord r;
    r.PackedSize = le::GetI32(&bytes[0]);
    r.UnpackedSize = le::GetI32(&bytes[4]);
    r.Checksum = le::GetU32(&bytes[8]);
    r.NextBlockOffset = le::GetU32(&bytes[12]);
    return r;
  }
};
static_assert(sizeof(BlockHeader) == BlockHeader::kSize, "a block record is 16 bytes");

}  // namespace pictavo
