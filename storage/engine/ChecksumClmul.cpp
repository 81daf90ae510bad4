// CRC-16/ARC by carry-less multiplication. The 16-bit CRC with polynomial P
// equals, in its low 16 bits, a reflected 32-bit CRC with polynomial P * x^16
// (reflected 0x0000A001, the byte table is the same), so the 128-bit folding
// that 32-bit CRCs use applies: a 16-byte chunk X moved D bits further along
// the message is congruent to X * x^D, which two 64 x 64 multiplications by
// x^(D+63) and x^(D-1) mod P bring back below 128 bits (a reflected product
// carries one extra factor x). Four chunks are folded side by side; what is
// left is one 16-byte remainder with the same CRC as the chunks it stands for,
// which the table code finishes.
#include "storage/engine/ChecksumClmul.h"

#if defined(__i386__) || defined(__x86_64__)

#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>

#if defined(__i386__)
#define PICTAVO_CLMUL_ENTRY __attribute__((target("pclmul,sse2"), force_align_arg_pointer))
#else
#define PICTAVO_CLMUL_ENTRY __attribute__((target("pclmul,sse2")))
#endif
#define PICTAVO_CLMUL_INLINE __attribute__((target("pclmul,sse2"), always_inline)) inline

namespace pictavo::crc_clmul {

namespace {

// x^n mod (P * x^16), bit i standing for x^i.
constexpr uint64_t PowerOfX(int n) {
  uint64_t v = 1;
  for (int i = 0; i < n; ++i) {
    v <<= 1;
    if (v & (uint64_t{1} << 32)) v ^= 0x180050000ULL;
  }
  return v;
}

constexpr uint32_t Reverse32(uint32_t v) {
  uint32_t r = 0;
  for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
  return r;
}

// A residue as the 64-bit reflected operand: x^i at bit 63 - i.
constexpr uint64_t Reflected(uint64_t residue) { return static_cast<uint64_t>(Reverse32(static_cast<uint32_t>(residue))) << 32; }

struct FoldConstants {
  uint64_t high;  // multiplies the chunk's first 64 bits (the higher powers)
  uint64_t low;
};
constexpr FoldConstants ForDistance(int bits) { return {Reflected(PowerOfX(bits + 63)), Reflected(PowerOfX(bits - 1))}; }
constexpr FoldConstants kBy128 = ForDistance(128);
constexpr FoldConstants kBy512 = ForDistance(512);

PICTAVO_CLMUL_INLINE __m128i Constants(const FoldConstants& k) {
  return _mm_set_epi64x(static_cast<long long>(k.low), static_cast<long long>(k.high));
}

PICTAVO_CLMUL_INLINE __m128i Fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

PICTAVO_CLMUL_INLINE __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

}  // namespace

bool Supported() {
  static const bool supported = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (ecx & bit_PCLMUL) != 0 && (edx & bit_SSE2) != 0;
  }();
  return supported;
}

PICTAVO_CLMUL_ENTRY void FoldChunks(const uint8_t* p, size_t chunks, uint8_t remainder[16]) {
  __m128i r0 = Load(p);
  p += 16;
  --chunks;
  if (chunks >= 7) {
    const __m128i by512 = Constants(kBy512);
    __m128i r1 = Load(p), r2 = Load(p + 16), r3 = Load(p + 32);
    p += 48;
    chunks -= 3;
    for (; chunks >= 4; chunks -= 4, p += 64) {
      r0 = _mm_xor_si128(Fold(r0, by512), Load(p));
      r1 = _mm_xor_si128(Fold(r1, by512), Load(p + 16));
      r2 = _mm_xor_si128(Fold(r2, by512), Load(p + 32));
      r3 = _mm_xor_si128(Fold(r3, by512), Load(p + 48));
    }
    const __m128i by128 = Constants(kBy128);
    r1 = _mm_xor_si128(Fold(r0, by128), r1);
    r2 = _mm_xor_si128(Fold(r1, by128), r2);
    r0 = _mm_xor_si128(Fold(r2, by128), r3);
  }
  const __m128i by128 = Constants(kBy128);
  for (; chunks > 0; --chunks, p += 16) r0 = _mm_xor_si128(Fold(r0, by128), Load(p));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(remainder), r0);
}

}  // namespace pictavo::crc_clmul

#else

namespace pictavo::crc_clmul {
bool Supported() { return false; }
void FoldChunks(const uint8_t*, size_t, uint8_t*) {}
}  // namespace pictavo::crc_clmul

#endif
