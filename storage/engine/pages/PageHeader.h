// The 32-byte header at the start of every page from 1 on.
//
// Offset Width Field           Meaning
//   0     4    NextPageNo      next page of a chain of one kind, -1 for none
//   4     4    Checksum        unsigned; over the data area as stored on disk
//   8     1    PageType        1 directory, 2 GAM, 3 SGAM, 4 PFS, 5 page map, 6 data
//   9     1    EncryptionType  0 none, 1 Rijndael
//  10     1    ChecksumType    0 XOR of words, 1 CRC-16
//  11    21    reserved        written as zeros, ignored on reading
#pragma once

#include <array>
#include <cstdint>

namespace pictavo {

enum PageType : uint8_t {
  ptDirectory = 1,
  ptGAM = 2,
  ptSGAM = 3,
  ptPFS = 4,
  ptPageMap = 5,
  ptUserData = 6,
};

struct PageHeader {
  static constexpr size_t kSize = 32;

  int32_t NextPageNo = -1;
  uint32_t Checksum = 0;
  uint8_t PageType = 0;
  uint8_t EncryptionType = 0;
  uint8_t ChecksumType = 0;

  std::array<uint8_t, kSize> Encode() const {
    std::array<uint8_t, kSize> b{};
    auto next = static_cast<uint32_t>(NextPageNo);
    for (int i = 0; i < 4; ++i) {
      b[i] = static_cast<uint8_t>(next >> (8 * i));
      b[4 + i] = static_cast<uint8_t>(Checksum >> (8 * i));
    }
    b[8] = PageType;
    b[9] = EncryptionType;
    b[10] = ChecksumType;
    return b;
  }

  static PageHeader Decode(const uint8_t* b) {
    PageHeader h;
    uint32_t next = 0, sum = 0;
    for (int i = 3; i >= 0; --i) {
      next = (next << 8) | b[i];
      sum = (sum << 8) | b[4 + i];
    }
    h.NextPageNo = static_cast<int32_t>(next);
    h.Checksum = sum;
    h.PageType = b[8];
    h.EncryptionType = b[9];
    h.ChecksumType = b[10];
    return h;
  }
};

}  // namespace pictavo
