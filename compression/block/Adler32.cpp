// Adler-32 of inflated blocks. Per 16 bytes v[0..15] with a the running byte
// sum before them: b += 16 * a + sum (16 - i) * v[i] and a += sum v[i]. Runs of
// up to 5552 bytes are summed in 32-bit lanes before the reduction modulo
// 65521 (the largest run whose sums cannot overflow), as in the definition.
#include "compression/block/Adler32.h"

#include <algorithm>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <tmmintrin.h>
#define PICTAVO_HAVE_SSSE3_PATH 1
#if defined(__i386__)
#define PICTAVO_SSSE3_ENTRY __attribute__((target("ssse3"), force_align_arg_pointer))
#else
#define PICTAVO_SSSE3_ENTRY __attribute__((target("ssse3")))
#endif
#endif

namespace pictavo {

namespace {

constexpr uint32_t kBase = 65521;
constexpr size_t kRun = 5552;

uint32_t Adler32Scalar(uint32_t adler, const uint8_t* p, size_t length) {
  uint32_t a = adler & 0xFFFF, b = adler >> 16;
  while (length > 0) {
    const size_t n = std::min(length, kRun);
    length -= n;
    for (size_t i = 0; i < n; ++i) {
      a += p[i];
      b += a;
    }
    p += n;
    a %= kBase;
    b %= kBase;
  }
  return b << 16 | a;
}

#if defined(PICTAVO_HAVE_SSSE3_PATH)
bool HasSsse3() {
  static const bool has = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSSE3) != 0;
  }();
  return has;
}

PICTAVO_SSSE3_ENTRY uint32_t Adler32Ssse3(uint32_t adler, const uint8_t* p, size_t length) {
  uint64_t a = adler & 0xFFFF, b = adler >> 16;
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i weights = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  while (length >= 16) {
    const size_t chunks = std::min(length, kRun) / 16;
    __m128i sums = zero;     // byte sums (two 64-bit lanes)
    __m128i before = zero;   // the byte sums before each chunk, added up
    __m128i weighted = zero;
    for (size_t k = 0; k < chunks; ++k, p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      before = _mm_add_epi32(before, sums);
      sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_maddubs_epi16(v, weights), ones));
    }
    length -= chunks * 16;
    alignas(16) uint32_t s[4], q[4], w[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(s), sums);
    _mm_store_si128(reinterpret_cast<__m128i*>(q), before);
    _mm_store_si128(reinterpret_cast<__m128i*>(w), weighted);
    const uint64_t sum = uint64_t{s[0]} + s[2];
    const uint64_t sumBefore = uint64_t{q[0]} + q[2];
    const uint64_t sumWeighted = uint64_t{w[0]} + w[1] + w[2] + w[3];
    b = (b + 16 * chunks * a + 16 * sumBefore + sumWeighted) % kBase;
    a = (a + sum) % kBase;
  }
  return Adler32Scalar(static_cast<uint32_t>(b << 16 | a), p, length);
}
#endif

}  // namespace

uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t length) {
#if defined(PICTAVO_HAVE_SSSE3_PATH)
  if (length >= 64 && HasSsse3()) return Adler32Ssse3(adler, data, length);
#endif
  return Adler32Scalar(adler, data, length);
}

}  // namespace pictavo
