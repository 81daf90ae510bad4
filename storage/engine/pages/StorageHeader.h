// The storage header: the first 256 bytes of page 0 of the logical stream.
//
// Offset Width Field               Contents
//   0     8    Signature           "AASFSSGN"
//   8     4    HeaderChecksum      checksum type 0 over bytes 12..255
//  12     4    Version             float 2.6 (0x40266666), written, never checked
//  16     4    PageSize            bytes per page
//  20     4    ExtentPageCount     pages per extent
//  24     4    FirstManagedPageNo  first page covered by the free-space maps (1)
//  28     4    GAMPageCount
//  32     4    PFSPageCount
//  36     4    DirPageCount
//  40     4    DirFirstPageNo
//  44     4    DirItemCount
//  48     4    FilePageCount       pages in the file, page 0 included
//  52   172    PasswordRecord      the storage's enciphered page key
// 224     1    EncryptionType      0 none, 1 Rijndael
// 225     1    DefaultCompression  compression type of new streams
// 226    10    reserved            zero
// 236    20    KeyCheck            with a password: the check of the page key
//                                  (KeyCheck.h); zero in storages made before it
// Integers are little-endian and signed unless named otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace pictavo {

class StorageHeader {
public:
  static constexpr size_t kSize = 256;
  static constexpr uint32_t kVersionBits = 0x40266666;  // 2.6f
  static constexpr size_t kPasswordRecordOffset = 52;
  static constexpr size_t kPasswordRecordWidth = 172;
  static constexpr size_t kKeyCheckOffset = 236;

  std::array<uint8_t, kSize> bytes{};

  bool HasSignature() const { return std::memcmp(bytes.data(), "AASFSSGN", 8) == 0; }
  void SetSignature() { std::memcpy(bytes.data(), "AASFSSGN", 8); }

  uint32_t HeaderChecksum() const { return U32(8); }
  void SetHeaderChecksum(uint32_t v) { PutU32(8, v); }
  uint32_t Version() const { return U32(12); }
  void SetVersion(uint32_t bits) { PutU32(12, bits); }
  int32_t PageSize() const { return I32(16); }
  void SetPageSize(int32_t v) { PutI32(16, v); }
  int32_t ExtentPageCount() const { return I32(20); }
  void SetExtentPageCount(int32_t v) { PutI32(20, v); }
  int32_t FirstManagedPageNo() const { return I32(24); }
  void SetFirstManagedPageNo(int32_t v) { PutI32(24, v); }
  int32_t GAMPageCount() const { return I32(28); }
  void SetGAMPageCount(int32_t v) { PutI32(28, v); }
  int32_t PFSPageCount() const { return I32(32); }
  void SetPFSPageCount(int32_t v) { PutI32(32, v); }
  int32_t DirPageCount() const { return I32(36); }
  void SetDirPageCount(int32_t v) { PutI32(36, v); }
  int32_t DirFirstPageNo() const { return I32(40); }
  void SetDirFirstPageNo(int32_t v) { PutI32(40, v); }
  int32_t DirItemCount() const { return I32(44); }
  void SetDirItemCount(int32_t v) { PutI32(44, v); }
  int32_t FilePageCount() const { return I32(48); }
  void SetFilePageCount(int32_t v) { PutI32(48, v); }
  uint8_t* PasswordRecord() { return bytes.data() + kPasswordRecordOffset; }
  const uint8_t* PasswordRecord() const { return bytes.data() + kPasswordRecordOffset; }
  uint8_t EncryptionType() const { return bytes[224]; }
  void SetEncryptionType(uint8_t v) { bytes[224] = v; }
  uint8_t DefaultCompression() const { return bytes[225]; }
  void SetDefaultCompression(uint8_t v) { bytes[225] = v; }
  uint8_t* KeyCheck() { return bytes.data() + kKeyCheckOffset; }
  const uint8_t* KeyCheck() const { return bytes.data() + kKeyCheckOffset; }

private:
  uint32_t U32(size_t at) const {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
  }
  int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
  void PutU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void PutI32(size_t at, int32_t v) { PutU32(at, static_cast<uint32_t>(v)); }
};

static_assert(StorageHeader::kPasswordRecordOffset + StorageHeader::kPasswordRecordWidth == 224);
static_assert(StorageHeader::kKeyCheckOffset + 20 == StorageHeader::kSize, "the key check ends the header");

}  // namespace pictavo
