// The 32-byte header at the start of every page from 1 on.
//
// Offset Width Field           Meaning
//   0     4    NextPageNo      next page of a chain of one kind, -1 for none
//   4     4    Checksum        unsigned; over the data area as stored on disk
//   8     1    PageType        1 directory, 2 GAM, 3 SGAM, 4 PFS, 5 page map, 6 data
//   9     1    EncryptionType  0 none, 1 Rijndael
//  10     1    ChecksumType    0 XOR of words, 1 CRC-16
//  11    21    reserved        written as zeros, ignored on reading
// Integers are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/LittleEndian.h"

namespace pictavo {

enum PageType : uint8_t {
  ptDirectory = 1,
  ptGAM = 2,
  ptSGAM = 3,
  ptPFS = 4,
  ptPageMap = 5,
  ptUserData = 6,
};

// Offsets of the stored layout; the last field must end at the header size.
namespace page_header_offset {
constexpr size_t kNextPageNo = 0;
constexpr size_t kChecksum = 4;
constexpr size_t kPageType = 8;
constexpr size_t kEncryptionType = 9;
constexpr size_t kChecksumType = 10;
constexpr size_t kReserved11 = 11;
}  // namespace page_header_offset

struct PageHeader {
  static constexpr size_t kSize = 32;

  int32_t NextPageNo = -1;
  uint32_t Checksum = 0;
  uint8_t PageType = 0;
  uint8_t EncryptionType = 0;
  uint8_t ChecksumType = 0;

  std::array<uint8_t, kSize> Encode() const {
    namespace o = page_header_offset;
    std::array<uint8_t, kSize> b{};
    le::PutI32(b.data() + o::kNextPageNo, NextPageNo);
    le::PutU32(b.data() + o::kChecksum, Checksum);
    b[o::kPageType] = PageType;
    b[o::kEncryptionType] = EncryptionType;
    b[o::kChecksumType] = ChecksumType;
    return b;
  }

  static PageHeader Decode(const uint8_t* b) {
    namespace o = page_header_offset;
    PageHeader h;
    h.NextPageNo = le::GetI32(b + o::kNextPageNo);
    h.Checksum = le::GetU32(b + o::kChecksum);
    h.PageType = b[o::kPageType];
    h.EncryptionType = b[o::kEncryptionType];
    h.ChecksumType = b[o::kChecksumType];
    return h;
  }
};

static_assert(page_header_offset::kReserved11 + 21 == PageHeader::kSize, "a page header is 32 bytes");

}  // namespace pictavo
