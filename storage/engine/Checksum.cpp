#include "storage/engine/Checksum.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "common/LittleEndian.h"
#include "storage/engine/ChecksumClmul.h"

namespace pictavo {

namespace {
// Slicing-by-8 tables for the reflected CRC-16: row 0 is the byte-wise table,
// row k advances a byte's contribution by k more bytes. Eight bytes per step
// keep the block and page checksums far below the cost of decompression.
using CrcTables = std::array<std::array<uint16_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
    t[0][i] = static_cast<uint16_t>(c);
  }
  for (size_t k = 1; k < 8; ++k)
    for (uint32_t i = 0; i < 256; ++i)
      t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  return t;
}
constexpr CrcTables kCrc = MakeCrcTables();

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define PICTAVO_XOR_AVX2 1
#if defined(__i386__)
#define PICTAVO_AVX2_ENTRY __attribute__((target("avx2"), force_align_arg_pointer))
#else
#define PICTAVO_AVX2_ENTRY __attribute__((target("avx2")))
#endif

// Two blocks of 64 bytes a step in 32-byte lanes: about 110 GB/s from the
// second-level cache against about 70 GB/s in 16-byte lanes. A page read
// through `cat` spends a tenth of its processor time here.
PICTAVO_AVX2_ENTRY uint64_t XorBlocksAvx2(const uint8_t* p, uint32_t blocks) {
  __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
  uint32_t k = 0;
  for (; k + 2 <= blocks; k += 2, p += 128) {
    a = _mm256_xor_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    b = _mm256_xor_si256(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
    c = _mm256_xor_si256(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)));
    d = _mm256_xor_si256(d, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96)));
  }
  if (k < blocks) {
    a = _mm256_xor_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    b = _mm256_xor_si256(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
  }
  const __m256i x = _mm256_xor_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
  const __m128i y = _mm_xor_si128(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
  alignas(16) uint64_t lanes[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), y);
  return lanes[0] ^ lanes[1];
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// The XOR of the words in [p, p + 64 * blocks) folded to 64 bits. Every page
// read passes through here, so the bytes go 64 at a time into four
// independent accumulators: the loads, not a chain of XORs waiting on each
// other, set the pace, about twice the speed of one 64-bit accumulator.
uint64_t XorBlocks(const uint8_t* p, uint32_t blocks) {
#if defined(PICTAVO_XOR_AVX2)
  if (HasAvx2()) return XorBlocksAvx2(p, blocks);
#endif
#if defined(__SSE2__)
  __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
  for (uint32_t k = 0; k < blocks; ++k, p += 64) {
    a = _mm_xor_si128(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    b = _mm_xor_si128(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    c = _mm_xor_si128(c, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
    d = _mm_xor_si128(d, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
  }
  alignas(16) uint64_t lanes[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_xor_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d)));
  return lanes[0] ^ lanes[1];
#else
  uint64_t w0 = 0, w1 = 0, w2 = 0, w3 = 0;
  for (uint32_t k = 0; k < blocks; ++k, p += 64) {
    w0 ^= Load64(p) ^ Load64(p + 32);
    w1 ^= Load64(p + 8) ^ Load64(p + 40);
    w2 ^= Load64(p + 16) ^ Load64(p + 48);
    w3 ^= Load64(p + 24) ^ Load64(p + 56);
  }
  return w0 ^ w1 ^ w2 ^ w3;
#endif
}

uint32_t XorWords(const uint8_t* p, uint32_t count) {
  uint32_t words = count / 4;
  uint32_t i = 0;
  uint32_t x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t wide = XorBlocks(p, words / 16);
    i = words / 16 * 16;
    for (; i + 2 <= words; i += 2) wide ^= Load64(p + 4 * i);
    x = static_cast<uint32_t>(wide) ^ static_cast<uint32_t>(wide >> 32);
  }
  for (; i < words; ++i) x ^= le::GetU32(p + 4 * i);
  return x;
}

constexpr uint32_t kClmulMinimum = 256;

uint32_t Crc16Tables(uint32_t crc, const uint8_t* p, uint32_t count) {
  for (; count >= 8; count -= 8, p += 8) {
    crc = kCrc[7][(p[0] ^ crc) & 0xFF] ^ kCrc[6][(p[1] ^ (crc >> 8)) & 0xFF] ^ kCrc[5][p[2]] ^ kCrc[4][p[3]] ^
          kCrc[3][p[4]] ^ kCrc[2][p[5]] ^ kCrc[1][p[6]] ^ kCrc[0][p[7]];
  }
  for (; count > 0; --count, ++p) crc = (crc >> 8) ^ kCrc[0][(crc ^ *p) & 0xFF];
  return crc;
}
}  // namespace

// Long buffers (compressed blocks are checked over up to a megabyte of
// unpacked data) are folded with carry-less multiplication where the processor
// has it: about ten times the table speed.
uint16_t Crc16Arc(const void* buffer, uint32_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  uint32_t crc = 0;
  if (count >= kClmulMinimum && crc_clmul::Supported()) {
    uint8_t remainder[16];
    const uint32_t whole = count & ~15u;
    crc_clmul::FoldChunks(p, whole / 16, remainder);
    crc = Crc16Tables(0, remainder, 16);
    p += whole;
    count -= whole;
  }
  return static_cast<uint16_t>(Crc16Tables(crc, p, count));
}

uint32_t CalcChecksum(const void* buffer, uint32_t count, uint8_t checksumType) {
  switch (checksumType) {
    case 0: return XorWords(static_cast<const uint8_t*>(buffer), count);
    case 1: return Crc16Arc(buffer, count);
    default: return 0;
  }
}

bool CheckChecksum(const void* buffer, uint32_t count, uint8_t checksumType, uint32_t expected) {
  if (checksumType > 1) return true;
  return CalcChecksum(buffer, count, checksumType) == expected;
}

}  // namespace pictavo
