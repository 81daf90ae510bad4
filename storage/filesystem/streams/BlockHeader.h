// The 16-byte record in front of every block of a compressed stored file,
// followed by PackedSize bytes of compressed data.
//
// Offset Width Field            Contents
//   0     4    PackedSize       signed: compressed bytes after the record
//   4     4    UnpackedSize     signed: uncompressed bytes of the block
//   8     4    Checksum         CRC-16/ARC of the uncompressed bytes, high half 0
//  12     4    NextBlockOffset  unsigned: offset of the next record in the file
//
// In memory the record is a BlockRecord (kept by TSFSHeadersArray).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/LittleEndian.h"
#include "storage/engine/arrays/TSFSHeadersArray.h"

namespace pictavo {

// Offsets of the stored layout; the last field must end at the record size.
namespace block_header_offset {
constexpr size_t kPackedSize = 0;
constexpr size_t kUnpackedSize = 4;
constexpr size_t kChecksum = 8;
constexpr size_t kNextBlockOffset = 12;
}  // namespace block_header_offset

struct BlockHeader {
  static constexpr size_t kSize = 16;
  std::array<uint8_t, kSize> bytes{};

  static void Encode(const BlockRecord& r, uint8_t* out) {
    le::PutI32(out + block_header_offset::kPackedSize, r.PackedSize);
    le::PutI32(out + block_header_offset::kUnpackedSize, r.UnpackedSize);
    le::PutU32(out + block_header_offset::kChecksum, r.Checksum);
    le::PutU32(out + block_header_offset::kNextBlockOffset, r.NextBlockOffset);
  }

  static BlockRecord Decode(const uint8_t* in) {
    BlockRecord r;
    r.PackedSize = le::GetI32(in + block_header_offset::kPackedSize);
    r.UnpackedSize = le::GetI32(in + block_header_offset::kUnpackedSize);
    r.Checksum = le::GetU32(in + block_header_offset::kChecksum);
    r.NextBlockOffset = le::GetU32(in + block_header_offset::kNextBlockOffset);
    return r;
  }

  static BlockHeader Encode(const BlockRecord& r) {
    BlockHeader h;
    Encode(r, h.bytes.data());
    return h;
  }
  BlockRecord Decode() const { return Decode(bytes.data()); }
};

static_assert(block_header_offset::kPackedSize + 4 == block_header_offset::kUnpackedSize);
static_assert(block_header_offset::kUnpackedSize + 4 == block_header_offset::kChecksum);
static_assert(block_header_offset::kChecksum + 4 == block_header_offset::kNextBlockOffset);
static_assert(block_header_offset::kNextBlockOffset + 4 == BlockHeader::kSize, "a block record is 16 bytes");
static_assert(sizeof(BlockHeader) == BlockHeader::kSize, "a block record holds its stored bytes alone");

}  // namespace pictavo
