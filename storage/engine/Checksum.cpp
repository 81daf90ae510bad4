#include "storage/engine/Checksum.h"

#include <array>

namespace pictavo {

namespace {
constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
    t[i] = static_cast<uint16_t>(c);
  }
  return t;
}
constexpr auto kCrcTable = MakeCrcTable();
}  // namespace

uint16_t Crc16Arc(const void* buffer, uint32_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  uint16_t crc = 0;
  for (uint32_t i = 0; i < count; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ p[i]) & 0xFF]);
  return crc;
}

uint32_t CalcChecksum(const void* buffer, uint32_t count, uint8_t checksumType) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  switch (checksumType) {
    case 0: {
      uint32_t x = 0;
      for (uint32_t i = 0; i + 4 <= count; i += 4)
        x ^= static_cast<uint32_t>(p[i]) | static_cast<uint32_t>(p[i + 1]) << 8 |
             static_cast<uint32_t>(p[i + 2]) << 16 | static_cast<uint32_t>(p[i + 3]) << 24;
      return x;
    }
    case 1: return Crc16Arc(buffer, count);
    default: return 0;
  }
}

bool CheckChecksum(const void* buffer, uint32_t count, uint8_t checksumType, uint32_t expected) {
  if (checksumType > 1) return true;
  return CalcChecksum(buffer, count, checksumType) == expected;
}

}  // namespace pictavo
