// The 128-byte header at offset 0 of a compressed stored file.
//
// Offset Width Field            Contents
//   0     4    Signature        "AACS"
//   4     4    BlockSize        signed: uncompressed bytes per block
//   8     4    reserved         0
//  12     4    BlockCount       signed: number of blocks in the chain
//  16     4    Version          single-precision 2.0 (00 00 00 40), never checked
//  20     1    CompressionType  block compression type; 0 means the file is plain
//  21     2    reserved         0
//  23     4    HeaderExtension  signed: bytes between this header and the first
//                               block record (written 0, honoured when reading)
//  27   101    reserved         0
// The field at 23 is not aligned: the record is packed.
//
// The header is kept as its stored bytes and read and written through the
// accessors: a header read and written back (with a new BlockCount) keeps
// every other byte, reserved ones included, as it was.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/LittleEndian.h"

namespace pictavo {

// Offsets of the stored layout; the last field must end at the record size.
namespace stream_header_offset {
constexpr size_t kSignature = 0;
constexpr size_t kBlockSize = 4;
constexpr size_t kReserved8 = 8;
constexpr size_t kBlockCount = 12;
constexpr size_t kVersion = 16;
constexpr size_t kCompressionType = 20;
constexpr size_t kReserved21 = 21;
constexpr size_t kHeaderExtension = 23;
constexpr size_t kReserved27 = 27;
}  // namespace stream_header_offset

class StreamHeader {
public:
  static constexpr size_t kSize = 128;
  static constexpr size_t kSignatureSize = 4;
  static constexpr size_t kReserved27Size = 101;
  static constexpr uint32_t kVersionBits = 0x40000000;  // 2.0f

  std::array<uint8_t, kSize> bytes{};

  void Encode(uint8_t* out) const { std::memcpy(out, bytes.data(), kSize); }
  static StreamHeader Decode(const uint8_t* in) {
    StreamHeader h;
    std::memcpy(h.bytes.data(), in, kSize);
    return h;
  }

  bool HasSignature() const {
    return std::memcmp(At(stream_header_offset::kSignature), kSignature, kSignatureSize) == 0;
  }
  void SetSignature() { std::memcpy(At(stream_header_offset::kSignature), kSignature, kSignatureSize); }

  int32_t BlockSize() const { return le::GetI32(At(stream_header_offset::kBlockSize)); }
  void SetBlockSize(int32_t v) { le::PutI32(At(stream_header_offset::kBlockSize), v); }
  int32_t BlockCount() const { return le::GetI32(At(stream_header_offset::kBlockCount)); }
  void SetBlockCount(int32_t v) { le::PutI32(At(stream_header_offset::kBlockCount), v); }
  uint32_t Version() const { return le::GetU32(At(stream_header_offset::kVersion)); }
  void SetVersion(uint32_t bits) { le::PutU32(At(stream_header_offset::kVersion), bits); }
  uint8_t CompressionType() const { return *At(stream_header_offset::kCompressionType); }
  void SetCompressionType(uint8_t v) { *At(stream_header_offset::kCompressionType) = v; }
  int32_t HeaderExtension() const { return le::GetI32(At(stream_header_offset::kHeaderExtension)); }
  void SetHeaderExtension(int32_t v) { le::PutI32(At(stream_header_offset::kHeaderExtension), v); }

private:
  static constexpr char kSignature[kSignatureSize + 1] = "AACS";
  uint8_t* At(size_t offset) { return bytes.data() + offset; }
  const uint8_t* At(size_t offset) const { return bytes.data() + offset; }
};

static_assert(stream_header_offset::kSignature + StreamHeader::kSignatureSize == stream_header_offset::kBlockSize);
static_assert(stream_header_offset::kBlockSize + 4 == stream_header_offset::kReserved8);
static_assert(stream_header_offset::kReserved8 + 4 == stream_header_offset::kBlockCount);
static_assert(stream_header_offset::kBlockCount + 4 == stream_header_offset::kVersion);
static_assert(stream_header_offset::kVersion + 4 == stream_header_offset::kCompressionType);
static_assert(stream_header_offset::kCompressionType + 1 == stream_header_offset::kReserved21);
static_assert(stream_header_offset::kReserved21 + 2 == stream_header_offset::kHeaderExtension);
static_assert(stream_header_offset::kHeaderExtension + 4 == stream_header_offset::kReserved27);
static_assert(stream_header_offset::kReserved27 + StreamHeader::kReserved27Size == StreamHeader::kSize,
              "the stream header is 128 bytes");
static_assert(sizeof(StreamHeader) == StreamHeader::kSize, "the stream header holds its stored bytes alone");

}  // namespace pictavo
