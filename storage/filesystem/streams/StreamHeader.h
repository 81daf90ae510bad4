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
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "common/LittleEndian.h"

namespace pictavo {

class StreamHeader {
public:
  static constexpr size_t kSize = 128;
  static constexpr uint32_t kVersionBits = 0x40000000;  // 2.0f

  std::array<uint8_t, kSize> bytes{};

  bool HasSignature() const { return std::memcmp(bytes.data(), "AACS", 4) == 0; }
  void SetSignature() { std::memcpy(bytes.data(), "AACS", 4); }

  int32_t BlockSize() const { return le::GetI32(&bytes[4]); }
  void SetBlockSize(int32_t v) { le::PutI32(&bytes[4], v); }
  int32_t BlockCount() const { return le::GetI32(&bytes[12]); }
  void SetBlockCount(int32_t v) { le::PutI32(&bytes[12], v); }
  uint32_t Version() const { return le::GetU32(&bytes[16]); }
  void SetVersion(uint32_t bits) { le::PutU32(&bytes[16], bits); }
  uint8_t CompressionType() const { return bytes[20]; }
  void SetCompressionType(uint8_t v) { bytes[20] = v; }
  int32_t HeaderExtension() const { return le::GetI32(&bytes[23]); }
  void SetHeaderExtension(int32_t v) { le::PutI32(&bytes[23], v); }
};
static_assert(sizeof(StreamHeader) == StreamHeader::kSize, "the stream header is 128 bytes");

}  // namespace pictavo
