// The part header: the first 280 bytes of every part file of the multi-part
// container (in the first part, behind whatever foreign bytes precede an
// embedded storage).
//
// Offset Width Field         Contents
//   0     8    Signature     "AAMVHFSS"
//   8     8    MaxPartSize   int64, greatest size of a part file, header included
//  16   261    NextPartName  next part's file name without directory, zero-padded;
//                            all zero in the last part
// 277     3    padding       zero
// Integers are little-endian. The header is kept as its stored bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/LittleEndian.h"

namespace pictavo {

constexpr char kPartSignature[] = "AAMVHFSS";
constexpr size_t kPartSignatureSize = sizeof(kPartSignature) - 1;

// Offsets of the stored layout; the last field must end at the header size.
namespace part_header_offset {
constexpr size_t kSignature = 0;
constexpr size_t kMaxPartSize = 8;
constexpr size_t kNextPartName = 16;
constexpr size_t kPadding277 = 277;
}  // namespace part_header_offset

struct PartHeader {
  static constexpr size_t kSize = 280;
  static constexpr size_t kNextPartNameBytes = 261;

  std::array<uint8_t, kSize> bytes{};

  // Signature, size and an empty next name: the header of a last part.
  static PartHeader Build(int64_t maxPartSize) {
    PartHeader h;
    std::memcpy(h.bytes.data() + part_header_offset::kSignature, kPartSignature, kPartSignatureSize);
    le::PutI64(h.bytes.data() + part_header_offset::kMaxPartSize, maxPartSize);
    return h;
  }

  bool HasSignature() const {
    return std::memcmp(bytes.data() + part_header_offset::kSignature, kPartSignature, kPartSignatureSize) == 0;
  }
  int64_t MaxPartSize() const { return le::GetI64(bytes.data() + part_header_offset::kMaxPartSize); }

  // Up to the first zero byte.
  std::string NextPartName() const {
    const auto* p = reinterpret_cast<const char*>(bytes.data() + part_header_offset::kNextPartName);
    return std::string(p, std::find(p, p + kNextPartNameBytes, '\0'));
  }
  // Stores the name cut to 260 bytes, so that a zero byte always ends it.
  void SetNextPartName(const std::string& name) {
    uint8_t* field = bytes.data() + part_header_offset::kNextPartName;
    std::fill(field, field + kNextPartNameBytes, 0);
    std::memcpy(field, name.data(), std::min(name.size(), kNextPartNameBytes - 1));
  }
};

// The part header's size as the container's transfers count it.
constexpr int32_t kPartHeaderSize = static_cast<int32_t>(PartHeader::kSize);

static_assert(sizeof(PartHeader) == PartHeader::kSize);
static_assert(part_header_offset::kSignature + kPartSignatureSize == part_header_offset::kMaxPartSize);
static_assert(part_header_offset::kNextPartName + PartHeader::kNextPartNameBytes == part_header_offset::kPadding277);
static_assert(part_header_offset::kPadding277 + 3 == PartHeader::kSize, "a part header is 280 bytes");

}  // namespace pictavo
