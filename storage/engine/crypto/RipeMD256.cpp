/*
 * Hashes input of any length in blocks of 64 bytes. Update hands whole blocks to Transform and
 * keeps the remainder, less than one block, in FBuffer for the next call. Transform mixes one
 * block into FState, whose first four words belong to the left line and the last four to the
 * right. Final sends the padding and the bit count through Update, writes out FState and calls
 * Init.
 */
#include "storage/engine/crypto/RipeMD256.h"

#include <cstring>

#include "common/LittleEndian.h"
#include "storage/engine/crypto/SecureWipe.h"

namespace pictavo {

namespace {

// Message word order and rotation amounts, 16 steps per round, rounds 1 to 4:
// the left line first, then the right (parallel) line.
constexpr uint8_t kWordL[64] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8,
    3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12,
    1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2};
constexpr uint8_t kWordR[64] = {
    5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12,
    6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2,
    15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13,
    8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14};
constexpr uint8_t kShiftL[64] = {
    11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8,
    7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12,
    11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5,
    11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12};
constexpr uint8_t kShiftR[64] = {
    8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6,
    9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11,
    9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5,
    15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8};
constexpr uint32_t kConstL[4] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu};
constexpr uint32_t kConstR[4] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x00000000u};

// The rotation amounts in the tables run from 5 to 15, so neither n nor 32 - n reaches 32, where
// shifting a 32-bit word would be undefined.
constexpr uint32_t Rol(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// f1 to f4; the left line uses them in rounds 1 to 4, the right line backwards.
constexpr uint32_t F(int f, uint32_t x, uint32_t y, uint32_t z) {
  switch (f) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    default: return (x & z) | (y & ~z);
  }
}

}  // namespace

THash_RipeMD256::~THash_RipeMD256() {
  SecureWipe(FState, sizeof(FState));
  SecureWipe(FBuffer, sizeof(FBuffer));
}

void THash_RipeMD256::Init() {
  static constexpr uint32_t kInitial[8] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                           0x76543210u, 0xFEDCBA98u, 0x89ABCDEFu, 0x01234567u};
  std::memcpy(FState, kInitial, sizeof(FState));
  SecureWipe(FBuffer, sizeof(FBuffer));
  FBufferCount = 0;
  FByteCount = 0;
}

void THash_RipeMD256::Transform(const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = le::GetU32(block + 4 * i);
  uint32_t l[4] = {FState[0], FState[1], FState[2], FState[3]};
  uint32_t r[4] = {FState[4], FState[5], FState[6], FState[7]};
  for (int round = 0; round < 4; ++round) {
    for (int step = 16 * round; step < 16 * round + 16; ++step) {
      uint32_t t = Rol(l[0] + F(round, l[1], l[2], l[3]) + x[kWordL[step]] + kConstL[round], kShiftL[step]);
      // The words move on one place per step, so 16 steps are four full turns and each word is
      // back in its own position for the exchange below.
      l[0] = l[3], l[3] = l[2], l[2] = l[1], l[1] = t;
      t = Rol(r[0] + F(3 - round, r[1], r[2], r[3]) + x[kWordR[step]] + kConstR[round], kShiftR[step]);
      r[0] = r[3], r[3] = r[2], r[2] = r[1], r[1] = t;
    }
    // After round k the lines trade their k-th chaining word (A, then B, C, D).
    uint32_t t = l[round];
    l[round] = r[round];
    r[round] = t;
  }
  // The old state is added back so that a block cannot simply be run in reverse. Each half takes
  // its own line, which leaves eight separate words.
  for (int i = 0; i < 4; ++i) {
    FState[i] += l[i];
    FState[4 + i] += r[i];
  }
  SecureWipe(x, sizeof(x));
}

void THash_RipeMD256::Update(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  FByteCount += size;
  if (FBufferCount > 0) {
    // With 50 bytes held and 100 new ones, 14 complete the buffer, 64 are hashed straight from the
    // input and 22 stay behind in FBuffer.
    size_t take = kBlockSize - FBufferCount < size ? kBlockSize - FBufferCount : size;
    std::memcpy(FBuffer + FBufferCount, p, take);
    FBufferCount += take, p += take, size -= take;
    if (FBufferCount < kBlockSize) return;
    Transform(FBuffer);
    FBufferCount = 0;
  }
  for (; size >= kBlockSize; p += kBlockSize, size -= kBlockSize) Transform(p);
  if (size > 0) std::memcpy(FBuffer, p, size);
  FBufferCount = size;
}

THash_RipeMD256::TDigest THash_RipeMD256::Final() {
  // Padding is 1 to 64 bytes long: 3 buffered bytes take 53 and end in one block, 60 take another
  // 60 and spill into a second.
  uint8_t tail[2 * kBlockSize] = {0x80};
  // 0x80, then zeros up to 8 bytes before a block end, then the bit count.
  size_t padding = (FBufferCount < 56 ? 56 : 120) - FBufferCount;
  uint8_t length[8];
  // The length is taken before the padding goes in, because Update adds the padding to FByteCount
  // as well.
  le::PutU64(length, FByteCount * 8);
  Update(tail, padding);
  Update(length, sizeof(length));
  TDigest digest;
  for (int i = 0; i < 8; ++i) le::PutU32(digest.data() + 4 * i, FState[i]);
  Init();
  return digest;
}

THash_RipeMD256::TDigest THash_RipeMD256::Digest(const void* data, size_t size) {
  THash_RipeMD256 hash;
  hash.Update(data, size);
  return hash.Final();
}

}  // namespace pictavo
