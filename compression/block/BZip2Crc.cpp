#include "compression/block/BZip2Crc.h"

#include <array>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace pictavo {

namespace {

inline uint32_t LoadBE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

// kCrc[k][b]: the CRC register after byte b followed by k zero bytes.
constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b << 24;
    for (int bit = 0; bit < 8; ++bit) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    t[0][b] = c;
  }
  for (int k = 1; k < 8; ++k)
    for (uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
  return t;
}

constexpr CrcTables kCrc = MakeCrcTables();

uint32_t CrcUpdateTables(uint32_t crc, const uint8_t* p, size_t n) {
  for (; n >= 8; p += 8, n -= 8) {
    const uint32_t a = crc ^ LoadBE32(p);
    const uint32_t b = LoadBE32(p + 4);
    crc = kCrc[7][a >> 24] ^ kCrc[6][(a >> 16) & 255] ^ kCrc[5][(a >> 8) & 255] ^ kCrc[4][a & 255] ^
          kCrc[3][b >> 24] ^ kCrc[2][(b >> 16) & 255] ^ kCrc[1][(b >> 8) & 255] ^ kCrc[0][b & 255];
  }
  for (; n > 0; ++p, --n) crc = (crc << 8) ^ kCrc[0][(crc >> 24) ^ *p];
  return crc;
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define PICTAVO_BZIP2_CLMUL 1
// 32-bit Windows callers keep the stack 4-byte aligned; the 16-byte values
// this function may spill need it realigned.
#if defined(__i386__)
#define PICTAVO_BZIP2_CLMUL_ENTRY __attribute__((target("pclmul,ssse3"), force_align_arg_pointer))
#else
#define PICTAVO_BZIP2_CLMUL_ENTRY __attribute__((target("pclmul,ssse3")))
#endif

// x^k mod the CRC polynomial, as the bits of a polynomial of degree < 32.
constexpr uint64_t PowerModP(int k) {
  uint64_t r = 1;
  for (int i = 0; i < k; ++i) {
    r <<= 1;
    if (r & (uint64_t{1} << 32)) r ^= uint64_t{1} << 32 | 0x04C11DB7u;
  }
  return r;
}

// The CRC register after a message M, from register c, is
// ((c * x^(8n - 32) + M) * x^32) mod P: c adds to the message's first 32
// bits. So the message can be folded 16 bytes at a time into a 128-bit
// remainder A that keeps its value mod P: A = H x^64 + L moved past the next
// 128 bits is H (x^192 mod P) + L (x^128 mod P), two carry-less products of
// under 96 bits, to which the next 16 bytes add. The register after A is
// then the table CRC of A's 16 bytes from register 0. Bytes are most
// significant first, so each 16 are reversed into the register's order.
PICTAVO_BZIP2_CLMUL_ENTRY uint32_t CrcUpdateClmul(uint32_t crc, const uint8_t* p, size_t n) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i k = _mm_set_epi64x(static_cast<long long>(PowerModP(192)), static_cast<long long>(PowerModP(128)));
  __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
  a = _mm_xor_si128(a, _mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
  for (p += 16, n -= 16; n >= 16; p += 16, n -= 16) {
    const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
    a = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00)), d);
  }
  uint8_t bytes[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm_shuffle_epi8(a, reverse));
  return CrcUpdateTables(CrcUpdateTables(0, bytes, 16), p, n);
}

bool HaveClmul() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  return have;
}
#endif

}  // namespace

uint32_t BZip2CrcUpdate(uint32_t crc, const uint8_t* p, size_t n) {
#if defined(PICTAVO_BZIP2_CLMUL)
  if (n >= 64 && HaveClmul()) return CrcUpdateClmul(crc, p, n);
#endif
  return CrcUpdateTables(crc, p, n);
}

}  // namespace pictavo
