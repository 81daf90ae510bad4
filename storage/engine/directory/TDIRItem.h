// One directory entry: a file or folder of a storage file. 512 bytes,
// little-endian, seven to a directory page.
//
// Offset Size Field           Meaning
//    0    4   FirstMapPageNo  first page of the file's page map; -1 for none
//    4    8   Size            size of the stored file in bytes
//   12    8   CreationTime    FILETIME, UTC
//   20    8   LastWriteTime   FILETIME, UTC
//   28    8   LastAccessTime  FILETIME, UTC
//   36    4   Attributes      0x02 hidden, 0x04 system, 0x08 volume, 0x10 folder
//   40    4   ParentID        entry number of the containing folder; -1 root
//   44    4   reserved
//   48  172   PasswordRecord  the entry's own password record, or zeros
//  220    1   NoOpen          non-zero: cannot be opened as a file
//  221    1   Deleted         non-zero: the slot is free for reuse
//  222    1   HasPassword     non-zero: PasswordRecord is set
//  223    1   reserved
//  224  260   FileName        name without path, NUL-terminated, <= 259 chars
//  484    8   reserved
//  492   20   KeyCheck        with HasPassword: the check of the entry's page
//                             key (KeyCheck.h); zero in entries made before it
// Decoding keeps every byte, reserved ones and whatever follows the name's
// terminator included, so that an entry written back is the entry read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "storage/format/StorageFormat.h"

namespace pictavo {

constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrVolume = 0x08;
constexpr uint32_t kAttrFolder = 0x10;

struct TDIRItem {
  static constexpr size_t kSize = 512;
  static constexpr size_t kFileNameBytes = 260;
  static constexpr size_t kMaxNameLength = 259;

  int32_t FirstMapPageNo = 0;
  int64_t Size = 0;
  uint64_t CreationTime = 0;
  uint64_t LastWriteTime = 0;
  uint64_t LastAccessTime = 0;
  uint32_t Attributes = 0;
  int32_t ParentID = 0;
  uint32_t Reserved44 = 0;
  std::array<uint8_t, kPasswordRecordSize> PasswordRecord{};
  uint8_t NoOpen = 0;
  uint8_t Deleted = 0;
  uint8_t HasPassword = 0;
  uint8_t Reserved223 = 0;
  std::array<char, kFileNameBytes> FileName{};
  std::array<uint8_t, 28> Reserved484{};

  bool IsDeleted() const { return Deleted != 0; }
  // The key check lies in the last 20 of the 28 reserved bytes at 484.
  uint8_t* KeyCheck() { return Reserved484.data() + kKeyCheckInReserved; }
  const uint8_t* KeyCheck() const { return Reserved484.data() + kKeyCheckInReserved; }
  static constexpr size_t kKeyCheckInReserved = 8;

  // The name up to its terminator. A damaged entry whose 260 bytes hold no
  // terminator reads as its first 259 characters, the longest name there is.
  std::string_view Name() const;
  // Stores the name cut to 259 characters and zero-fills the rest of the field.
  void SetName(std::string_view name);

  void Encode(uint8_t* out) const;
  static TDIRItem Decode(const uint8_t* in);
};

// Offsets of the stored layout; the last field must end at the record size.
namespace dir_item_offset {
constexpr size_t kFirstMapPageNo = 0;
constexpr size_t kSize = 4;
constexpr size_t kCreationTime = 12;
constexpr size_t kLastWriteTime = 20;
constexpr size_t kLastAccessTime = 28;
constexpr size_t kAttributes = 36;
constexpr size_t kParentID = 40;
constexpr size_t kReserved44 = 44;
constexpr size_t kPasswordRecord = 48;
constexpr size_t kNoOpen = 220;
constexpr size_t kDeleted = 221;
constexpr size_t kHasPassword = 222;
constexpr size_t kReserved223 = 223;
constexpr size_t kFileName = 224;
constexpr size_t kReserved484 = 484;
}  // namespace dir_item_offset

static_assert(dir_item_offset::kPasswordRecord + kPasswordRecordSize == dir_item_offset::kNoOpen);
static_assert(dir_item_offset::kFileName + TDIRItem::kFileNameBytes == dir_item_offset::kReserved484);
static_assert(dir_item_offset::kReserved484 + 28 == TDIRItem::kSize, "a directory entry is 512 bytes");
static_assert(TDIRItem::kKeyCheckInReserved + kKeyCheckSize == 28, "the key check ends the entry");

}  // namespace pictavo
