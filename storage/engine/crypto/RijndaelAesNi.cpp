// Rijndael with the processor's AES instructions. aesenc/aesenclast run the
// AES rounds with any round keys, so they serve the system's own schedule;
// aesimc turns it into the equivalent inverse schedule for aesdec. Each
// function is compiled for the AES extension on its own, so the rest of the
// program runs on processors without it; the dispatch asks Supported() first.
#include "storage/engine/crypto/RijndaelCore.h"

#if defined(__i386__) || defined(__x86_64__)

#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>

// 32-bit Windows callers may enter with a stack aligned to 4 bytes only; the
// entry points realign it before spilling 16-byte registers.
#if defined(__i386__)
#define PICTAVO_AES_ENTRY __attribute__((target("aes,sse2"), force_align_arg_pointer))
#else
#define PICTAVO_AES_ENTRY __attribute__((target("aes,sse2")))
#endif
#define PICTAVO_AES_INLINE __attribute__((target("aes,sse2"), always_inline)) inline

namespace pictavo::rijndael::aesni {

namespace {

// Blocks deciphered side by side: enough to hide the latency of aesdec, few
// enough to stay in registers (8 XMM registers in 32-bit code, 16 in 64-bit).
#if defined(__x86_64__)
constexpr size_t kLanes = 8;
#else
constexpr size_t kLanes = 4;
#endif

PICTAVO_AES_INLINE __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
PICTAVO_AES_INLINE void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

PICTAVO_AES_INLINE __m128i Encipher(const KeySchedule& ks, __m128i x) {
  x = _mm_xor_si128(x, Load(ks.Encipher[0]));
  for (int r = 1; r < kRounds; ++r) x = _mm_aesenc_si128(x, Load(ks.Encipher[r]));
  return _mm_aesenclast_si128(x, Load(ks.Encipher[kRounds]));
}

PICTAVO_AES_INLINE __m128i Decipher(const KeySchedule& ks, __m128i x) {
  x = _mm_xor_si128(x, Load(ks.Decipher[0]));
  for (int r = 1; r < kRounds; ++r) x = _mm_aesdec_si128(x, Load(ks.Decipher[r]));
  return _mm_aesdeclast_si128(x, Load(ks.Decipher[kRounds]));
}

// N blocks at once: every lane runs round r before any runs round r + 1.
template <size_t N>
PICTAVO_AES_INLINE void DecodeLanes(const KeySchedule& ks, __m128i& f, const uint8_t* source, uint8_t* dest) {
  __m128i x[N];
  __m128i k = Load(ks.Decipher[0]);
#pragma GCC unroll 8
  for (size_t i = 0; i < N; ++i) x[i] = _mm_xor_si128(Load(source + 16 * i), k);
#pragma GCC unroll 14
  for (int r = 1; r < kRounds; ++r) {
    k = Load(ks.Decipher[r]);
#pragma GCC unroll 8
    for (size_t i = 0; i < N; ++i) x[i] = _mm_aesdec_si128(x[i], k);
  }
  k = Load(ks.Decipher[kRounds]);
#pragma GCC unroll 8
  for (size_t i = 0; i < N; ++i) x[i] = _mm_aesdeclast_si128(x[i], k);
  // Each ciphertext block is read again just before its plain block overwrites
  // it, so source may equal dest.
#pragma GCC unroll 8
  for (size_t i = 0; i < N; ++i) {
    __m128i c = Load(source + 16 * i);
    Store(dest + 16 * i, _mm_xor_si128(x[i], f));
    f = _mm_xor_si128(f, c);
  }
}

}  // namespace

bool Supported() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (ecx & bit_AES) != 0 && (edx & bit_SSE2) != 0;
}

PICTAVO_AES_ENTRY void MakeDecipherSchedule(KeySchedule& ks) {
  Store(ks.Decipher[0], Load(ks.Encipher[kRounds]));
  for (int r = 1; r < kRounds; ++r) Store(ks.Decipher[r], _mm_aesimc_si128(Load(ks.Encipher[kRounds - r])));
  Store(ks.Decipher[kRounds], Load(ks.Encipher[0]));
}

PICTAVO_AES_ENTRY void EncipherBlock(const KeySchedule& ks, const uint8_t in[kBlockSize], uint8_t out[kBlockSize]) {
  Store(out, Encipher(ks, Load(in)));
}

PICTAVO_AES_ENTRY void DecipherBlock(const KeySchedule& ks, const uint8_t in[kBlockSize], uint8_t out[kBlockSize]) {
  Store(out, Decipher(ks, Load(in)));
}

// Each block needs the previous ciphertext, so enciphering is one block at a
// time; round key 0 and the plain block are folded in ahead of the feedback.
PICTAVO_AES_ENTRY void EncodeBlocks(const KeySchedule& ks, uint8_t feedback[kBlockSize], const uint8_t* source,
                                    uint8_t* dest, size_t blocks) {
  __m128i f = Load(feedback);
  const __m128i k0 = Load(ks.Encipher[0]);
  for (size_t i = 0; i < blocks; ++i, source += kBlockSize, dest += kBlockSize) {
    __m128i x = _mm_xor_si128(f, _mm_xor_si128(Load(source), k0));
#pragma GCC unroll 14
    for (int r = 1; r < kRounds; ++r) x = _mm_aesenc_si128(x, Load(ks.Encipher[r]));
    x = _mm_aesenclast_si128(x, Load(ks.Encipher[kRounds]));
    Store(dest, x);
    f = _mm_xor_si128(f, x);
  }
  Store(feedback, f);
}

PICTAVO_AES_ENTRY void DecodeBlocks(const KeySchedule& ks, uint8_t feedback[kBlockSize], const uint8_t* source,
                                    uint8_t* dest, size_t blocks) {
  __m128i f = Load(feedback);
  for (; blocks >= kLanes; blocks -= kLanes, source += kLanes * kBlockSize, dest += kLanes * kBlockSize)
    DecodeLanes<kLanes>(ks, f, source, dest);
  // The rest (a page leaves 6) in halving groups rather than one by one.
  if (kLanes > 4 && blocks >= 4) {
    DecodeLanes<4>(ks, f, source, dest);
    blocks -= 4, source += 4 * kBlockSize, dest += 4 * kBlockSize;
  }
  if (blocks >= 2) {
    DecodeLanes<2>(ks, f, source, dest);
    blocks -= 2, source += 2 * kBlockSize, dest += 2 * kBlockSize;
  }
  if (blocks == 1) DecodeLanes<1>(ks, f, source, dest);
  Store(feedback, f);
}

}  // namespace pictavo::rijndael::aesni

#else  // no x86 processor: the portable path only

namespace pictavo::rijndael::aesni {
bool Supported() { return false; }
void MakeDecipherSchedule(KeySchedule& ks) { portable::MakeDecipherSchedule(ks); }
void EncipherBlock(const KeySchedule& ks, const uint8_t in[kBlockSize], uint8_t out[kBlockSize]) {
  portable::EncipherBlock(ks, in, out);
}
void DecipherBlock(const KeySchedule& ks, const uint8_t in[kBlockSize], uint8_t out[kBlockSize]) {
  portable::DecipherBlock(ks, in, out);
}
void EncodeBlocks(const KeySchedule& ks, uint8_t feedback[kBlockSize], const uint8_t* source, uint8_t* dest,
                  size_t blocks) {
  portable::EncodeBlocks(ks, feedback, source, dest, blocks);
}
void DecodeBlocks(const KeySchedule& ks, uint8_t feedback[kBlockSize], const uint8_t* source, uint8_t* dest,
                  size_t blocks) {
  portable::DecodeBlocks(ks, feedback, source, dest, blocks);
}
}  // namespace pictavo::rijndael::aesni

#endif
