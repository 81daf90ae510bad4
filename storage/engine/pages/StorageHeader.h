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
// Integers are little-endian and signed unless named otherwise. The header is
// kept as its stored bytes, so reserved bytes survive a rewrite unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/LittleEndian.h"
#include "storage/format/StorageFormat.h"

namespace pictavo {

// Offsets of the stored layout; the last field must end at the header size.
namespace storage_header_offset {
constexpr size_t kSignature = 0;
constexpr size_t kHeaderChecksum = 8;
constexpr size_t kVersion = 12;
constexpr size_t kPageSize = 16;
constexpr size_t kExtentPageCount = 20;
constexpr size_t kFirstManagedPageNo = 24;
constexpr size_t kGAMPageCount = 28;
constexpr size_t kPFSPageCount = 32;
constexpr size_t kDirPageCount = 36;
constexpr size_t kDirFirstPageNo = 40;
constexpr size_t kDirItemCount = 44;
constexpr size_t kFilePageCount = 48;
constexpr size_t kPasswordRecord = 52;
constexpr size_t kEncryptionType = 224;
constexpr size_t kDefaultCompression = 225;
constexpr size_t kReserved226 = 226;
constexpr size_t kKeyCheck = 236;
}  // namespace storage_header_offset

class StorageHeader {
public:
  static constexpr size_t kSize = 256;
  static constexpr uint32_t kVersionBits = 0x40266666;  // 2.6f
  // The header checksum covers every byte after itself.
  static constexpr size_t kChecksummedFrom = storage_header_offset::kVersion;
  static constexpr size_t kChecksummedBytes = kSize - kChecksummedFrom;

  std::array<uint8_t, kSize> bytes{};

  bool HasSignature() const { return std::memcmp(bytes.data(), kStorageSignature, kStorageSignatureSize) == 0; }
  void SetSignature() { std::memcpy(bytes.data(), kStorageSignature, kStorageSignatureSize); }

  uint32_t HeaderChecksum() const { return U32(storage_header_offset::kHeaderChecksum); }
  void SetHeaderChecksum(uint32_t v) { PutU32(storage_header_offset::kHeaderChecksum, v); }
  uint32_t Version() const { return U32(storage_header_offset::kVersion); }
  void SetVersion(uint32_t bits) { PutU32(storage_header_offset::kVersion, bits); }
  int32_t PageSize() const { return I32(storage_header_offset::kPageSize); }
  void SetPageSize(int32_t v) { PutI32(storage_header_offset::kPageSize, v); }
  int32_t ExtentPageCount() const { return I32(storage_header_offset::kExtentPageCount); }
  void SetExtentPageCount(int32_t v) { PutI32(storage_header_offset::kExtentPageCount, v); }
  int32_t FirstManagedPageNo() const { return I32(storage_header_offset::kFirstManagedPageNo); }
  void SetFirstManagedPageNo(int32_t v) { PutI32(storage_header_offset::kFirstManagedPageNo, v); }
  int32_t GAMPageCount() const { return I32(storage_header_offset::kGAMPageCount); }
  void SetGAMPageCount(int32_t v) { PutI32(storage_header_offset::kGAMPageCount, v); }
  int32_t PFSPageCount() const { return I32(storage_header_offset::kPFSPageCount); }
  void SetPFSPageCount(int32_t v) { PutI32(storage_header_offset::kPFSPageCount, v); }
  int32_t DirPageCount() const { return I32(storage_header_offset::kDirPageCount); }
  void SetDirPageCount(int32_t v) { PutI32(storage_header_offset::kDirPageCount, v); }
  int32_t DirFirstPageNo() const { return I32(storage_header_offset::kDirFirstPageNo); }
  void SetDirFirstPageNo(int32_t v) { PutI32(storage_header_offset::kDirFirstPageNo, v); }
  int32_t DirItemCount() const { return I32(storage_header_offset::kDirItemCount); }
  void SetDirItemCount(int32_t v) { PutI32(storage_header_offset::kDirItemCount, v); }
  int32_t FilePageCount() const { return I32(storage_header_offset::kFilePageCount); }
  void SetFilePageCount(int32_t v) { PutI32(storage_header_offset::kFilePageCount, v); }
  uint8_t* PasswordRecord() { return bytes.data() + storage_header_offset::kPasswordRecord; }
  const uint8_t* PasswordRecord() const { return bytes.data() + storage_header_offset::kPasswordRecord; }
  uint8_t EncryptionType() const { return bytes[storage_header_offset::kEncryptionType]; }
  void SetEncryptionType(uint8_t v) { bytes[storage_header_offset::kEncryptionType] = v; }
  uint8_t DefaultCompression() const { return bytes[storage_header_offset::kDefaultCompression]; }
  void SetDefaultCompression(uint8_t v) { bytes[storage_header_offset::kDefaultCompression] = v; }
  uint8_t* KeyCheck() { return bytes.data() + storage_header_offset::kKeyCheck; }
  const uint8_t* KeyCheck() const { return bytes.data() + storage_header_offset::kKeyCheck; }

private:
  uint32_t U32(size_t at) const { return le::GetU32(bytes.data() + at); }
  int32_t I32(size_t at) const { return le::GetI32(bytes.data() + at); }
  void PutU32(size_t at, uint32_t v) { le::PutU32(bytes.data() + at, v); }
  void PutI32(size_t at, int32_t v) { le::PutI32(bytes.data() + at, v); }
};

static_assert(sizeof(StorageHeader) == StorageHeader::kSize, "the storage header is 256 bytes");
static_assert(storage_header_offset::kSignature + kStorageSignatureSize == storage_header_offset::kHeaderChecksum);
static_assert(storage_header_offset::kPasswordRecord + kPasswordRecordSize == storage_header_offset::kEncryptionType);
static_assert(storage_header_offset::kReserved226 + 10 == storage_header_offset::kKeyCheck);
static_assert(storage_header_offset::kKeyCheck + kKeyCheckSize == StorageHeader::kSize, "the key check ends the header");

}  // namespace pictavo
