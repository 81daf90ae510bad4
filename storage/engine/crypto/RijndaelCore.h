// The Rijndael block cipher as the page cipher uses it: 16-byte blocks, a
// 32-byte key, 14 rounds with the AES round structure, but with the system's
// own key expansion (round key 3 of the key 00..1f is b3236851 1255acc9
// ab3a724a 0e48b2d6, not the AES-256 one). Block byte j is row j mod 4 of
// column j div 4.
//
// Chaining (mode 0): F is the feedback register, the initial vector XOR every
// earlier ciphertext block. Enciphering a full block: C = E(P ^ F), F ^= C.
// Deciphering: P = D(C) ^ F, F ^= C. Since F depends on ciphertext only,
// deciphering works on several blocks at once.
//
// Two implementations with identical output: AES-NI, chosen at run time when
// the processor has it, and a portable table implementation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pictavo::rijndael {

constexpr size_t kBlockSize = 16;
constexpr size_t kKeySize = 32;
constexpr int kRounds = 14;

// Round keys as bytes: Encipher[r] is round key r; Decipher is the schedule of
// the equivalent inverse cipher (round keys in reverse order, InvMixColumns
// applied to rounds 1 to 13), which both implementations use.
struct KeySchedule {
  alignas(16) uint8_t Encipher[kRounds + 1][kBlockSize];
  alignas(16) uint8_t Decipher[kRounds + 1][kBlockSize];
};
static_assert(sizeof(KeySchedule) == 2 * 15 * 16);

uint8_t SubByte(uint8_t x);

// The system's key expansion (fills Encipher), then the deciphering schedule.
void ExpandKey(const uint8_t key[kKeySize], KeySchedule& schedule);
void MakeDecipherSchedule(KeySchedule& schedule);

void EncipherBlock(const KeySchedule& schedule, const uint8_t in[kBlockSize], uint8_t out[kBlockSize]);
void DecipherBlock(const KeySchedule& schedule, const uint8_t in[kBlockSize], uint8_t out[kBlockSize]);

// Mode 0 over `size` bytes (source may equal dest): full blocks as above; a
// remainder of 1 to 15 bytes is XORed with B = E(F), then F ^= B.
void EncodeBuffer(const KeySchedule& schedule, uint8_t feedback[kBlockSize], const uint8_t* source,
                  uint8_t* dest, size_t size);
void DecodeBuffer(const KeySchedule& schedule, uint8_t feedback[kBlockSize], const uint8_t* source,
                  uint8_t* dest, size_t size);

// Run-time choice of the implementation. UseAesNi(true) has no effect without
// processor support; both return the previous choice, so tests can run both.
bool AesNiAvailable();
bool AesNiInUse();
bool UseAesNi(bool use);

// The two implementations behind the dispatch above (full blocks only).
namespace portable {
void MakeDecipherSchedule(KeySchedule& schedule);
void EncipherBlock(const KeySchedule& schedule, const uint8_t in[kBlockSize], uint8_t out[kBlockSize]);
void DecipherBlock(const KeySchedule& schedule, const uint8_t in[kBlockSize], uint8_t out[kBlockSize]);
void EncodeBlocks(const KeySchedule& schedule, uint8_t feedback[kBlockSize], const uint8_t* source,
                  uint8_t* dest, size_t blocks);
void DecodeBlocks(const KeySchedule& schedule, uint8_t feedback[kBlockSize], const uint8_t* source,
                  uint8_t* dest, size_t blocks);
}  // namespace portable

namespace aesni {
bool Supported();
void MakeDecipherSchedule(KeySchedule& schedule);
void EncipherBlock(const KeySchedule& schedule, const uint8_t in[kBlockSize], uint8_t out[kBlockSize]);
void DecipherBlock(const KeySchedule& schedule, const uint8_t in[kBlockSize], uint8_t out[kBlockSize]);
void EncodeBlocks(const KeySchedule& schedule, uint8_t feedback[kBlockSize], const uint8_t* source,
                  uint8_t* dest, size_t blocks);
void DecodeBlocks(const KeySchedule& schedule, uint8_t feedback[kBlockSize], const uint8_t* source,
                  uint8_t* dest, size_t blocks);
}  // namespace aesni

}  // namespace pictavo::rijndael
