// Portable Rijndael: the classic 32-bit table implementation. State columns are
// big-endian words (row 0 in the high byte), built from bytes explicitly, so
// the host's byte order plays no part.
#include <array>
#include <cstring>

#include "storage/engine/crypto/RijndaelCore.h"

namespace pictavo::rijndael {

namespace {

constexpr uint8_t XTime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

constexpr uint8_t Mul(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (; b != 0; b >>= 1, a = XTime(a))
    if (b & 1) product ^= a;
  return product;
}

constexpr uint8_t Rol8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

// The S-box from its definition: multiplicative inverse in GF(2^8) followed by
// the affine map; p walks the field by powers of 3 while q walks the inverses.
constexpr std::array<uint8_t, 256> MakeSBox() {
  std::array<uint8_t, 256> box{};
  uint8_t p = 1, q = 1;
  do {
    p = static_cast<uint8_t>(p ^ XTime(p));
    q ^= static_cast<uint8_t>(q << 1);
    q ^= static_cast<uint8_t>(q << 2);
    q ^= static_cast<uint8_t>(q << 4);
    if (q & 0x80) q ^= 0x09;
    box[p] = static_cast<uint8_t>(q ^ Rol8(q, 1) ^ Rol8(q, 2) ^ Rol8(q, 3) ^ Rol8(q, 4) ^ 0x63);
  } while (p != 1);
  box[0] = 0x63;
  return box;
}

constexpr std::array<uint8_t, 256> MakeInverse(const std::array<uint8_t, 256>& box) {
  std::array<uint8_t, 256> inverse{};
  for (int i = 0; i < 256; ++i) inverse[box[i]] = static_cast<uint8_t>(i);
  return inverse;
}

constexpr uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return static_cast<uint32_t>(b0) << 24 | static_cast<uint32_t>(b1) << 16 | static_cast<uint32_t>(b2) << 8 | b3;
}

constexpr uint32_t Ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

constexpr auto kSBox = MakeSBox();
constexpr auto kInvSBox = MakeInverse(kSBox);

// Te[k][x]: SubBytes and MixColumns of byte x in row k; Td the inverse.
using Tables = std::array<std::array<uint32_t, 256>, 4>;

constexpr Tables MakeTe() {
  Tables t{};
  for (int x = 0; x < 256; ++x) {
    uint8_t s = kSBox[x];
    t[0][x] = Word(Mul(s, 2), s, s, Mul(s, 3));
    for (int k = 1; k < 4; ++k) t[k][x] = Ror(t[0][x], 8 * k);
  }
  return t;
}

constexpr Tables MakeTd() {
  Tables t{};
  for (int x = 0; x < 256; ++x) {
    uint8_t s = kInvSBox[x];
    t[0][x] = Word(Mul(s, 14), Mul(s, 9), Mul(s, 13), Mul(s, 11));
    for (int k = 1; k < 4; ++k) t[k][x] = Ror(t[0][x], 8 * k);
  }
  return t;
}

constexpr Tables kTe = MakeTe();
constexpr Tables kTd = MakeTd();

static_assert(kSBox[0x53] == 0xED && kInvSBox[0xED] == 0x53);

uint32_t Load(const uint8_t* p) { return Word(p[0], p[1], p[2], p[3]); }

void Store(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w >> 24), p[1] = static_cast<uint8_t>(w >> 16);
  p[2] = static_cast<uint8_t>(w >> 8), p[3] = static_cast<uint8_t>(w);
}

uint8_t B(uint32_t w, int row) { return static_cast<uint8_t>(w >> (24 - 8 * row)); }

// One column of a full round: row k comes from column c + shift[k].
template <bool Inverse>
uint32_t Column(const Tables& t, const uint32_t* s, int c, uint32_t key) {
  constexpr int s1 = Inverse ? 3 : 1, s3 = Inverse ? 1 : 3;  // ShiftRows or its inverse
  return t[0][B(s[c], 0)] ^ t[1][B(s[(c + s1) & 3], 1)] ^ t[2][B(s[(c + 2) & 3], 2)] ^
         t[3][B(s[(c + s3) & 3], 3)] ^ key;
}

template <bool Inverse>
uint32_t LastColumn(const std::array<uint8_t, 256>& box, const uint32_t* s, int c, uint32_t key) {
  constexpr int s1 = Inverse ? 3 : 1, s3 = Inverse ? 1 : 3;
  return Word(box[B(s[c], 0)], box[B(s[(c + s1) & 3], 1)], box[B(s[(c + 2) & 3], 2)], box[B(s[(c + s3) & 3], 3)]) ^
         key;
}

// One 16-byte block through the rounds, the hot loop of the portable path.
// Inverse selects Td, the inverse S-box and InvShiftRows; the columns are
// written out so that the state stays in registers.
template <bool Inverse>
void Rounds(const uint8_t (*rk)[kBlockSize], const uint8_t* in, uint8_t* out) {
  const Tables& t = Inverse ? kTd : kTe;
  uint32_t s[4], n[4];
  for (int c = 0; c < 4; ++c) s[c] = Load(in + 4 * c) ^ Load(rk[0] + 4 * c);
  for (int r = 1; r < kRounds; ++r) {
    n[0] = Column<Inverse>(t, s, 0, Load(rk[r]));
    n[1] = Column<Inverse>(t, s, 1, Load(rk[r] + 4));
    n[2] = Column<Inverse>(t, s, 2, Load(rk[r] + 8));
    n[3] = Column<Inverse>(t, s, 3, Load(rk[r] + 12));
    s[0] = n[0], s[1] = n[1], s[2] = n[2], s[3] = n[3];
  }
  const auto& box = Inverse ? kInvSBox : kSBox;
  for (int c = 0; c < 4; ++c) n[c] = LastColumn<Inverse>(box, s, c, Load(rk[kRounds] + 4 * c));
  for (int c = 0; c < 4; ++c) Store(out + 4 * c, n[c]);
}

void Xor16(uint8_t* a, const uint8_t* b) {
  for (size_t i = 0; i < kBlockSize; ++i) a[i] ^= b[i];
}

}  // namespace

uint8_t SubByte(uint8_t x) { return kSBox[x]; }

namespace portable {

void MakeDecipherSchedule(KeySchedule& ks) {
  for (int r = 0; r <= kRounds; ++r) {
    const uint8_t* k = ks.Encipher[kRounds - r];
    uint8_t* d = ks.Decipher[r];
    if (r == 0 || r == kRounds) {
      std::memcpy(d, k, kBlockSize);
      continue;
    }
    for (int c = 0; c < 4; ++c) {  // InvMixColumns of column c
      const uint8_t* a = k + 4 * c;
      for (int i = 0; i < 4; ++i)
        d[4 * c + i] = Mul(a[i], 14) ^ Mul(a[(i + 1) & 3], 11) ^ Mul(a[(i + 2) & 3], 13) ^ Mul(a[(i + 3) & 3], 9);
    }
  }
}

void EncipherBlock(const KeySchedule& ks, const uint8_t in[kBlockSize], uint8_t out[kBlockSize]) {
  Rounds<false>(ks.Encipher, in, out);
}

void DecipherBlock(const KeySchedule& ks, const uint8_t in[kBlockSize], uint8_t out[kBlockSize]) {
  Rounds<true>(ks.Decipher, in, out);
}

void EncodeBlocks(const KeySchedule& ks, uint8_t feedback[kBlockSize], const uint8_t* source, uint8_t* dest,
                  size_t blocks) {
  uint8_t x[kBlockSize];
  for (size_t i = 0; i < blocks; ++i, source += kBlockSize, dest += kBlockSize) {
    std::memcpy(x, source, kBlockSize);
    Xor16(x, feedback);
    Rounds<false>(ks.Encipher, x, dest);
    Xor16(feedback, dest);
  }
}

void DecodeBlocks(const KeySchedule& ks, uint8_t feedback[kBlockSize], const uint8_t* source, uint8_t* dest,
                  size_t blocks) {
  uint8_t c[kBlockSize];
  for (size_t i = 0; i < blocks; ++i, source += kBlockSize, dest += kBlockSize) {
    std::memcpy(c, source, kBlockSize);  // source may be dest
    Rounds<true>(ks.Decipher, c, dest);
    Xor16(dest, feedback);
    Xor16(feedback, c);
  }
}

}  // namespace portable
}  // namespace pictavo::rijndael
