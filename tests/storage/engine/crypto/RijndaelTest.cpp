/*
 * Checks TCipher_Rijndael from single blocks up to whole buffers. A key text is hashed with
 * RIPEMD-256, expanded by the system's own key schedule and used in a chained mode whose feedback
 * lives in the cipher object. ReferenceEncode restates that path block by block, and the buffer
 * code is held against it. BothPaths repeats tests with and without AES-NI; the plain tests
 * compare the two paths directly and cover the unkeyed cipher and the cache of derived keys.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/Error.h"
#include "storage/engine/crypto/Rijndael.h"
#include "storage/engine/crypto/RijndaelCore.h"
#include "storage/engine/crypto/RipeMD256.h"
#include "tests/storage/engine/crypto/TestHex.h"

using namespace pictavo;
using namespace pictavo::rijndael;
using pictavo::test::FromHex;
using pictavo::test::ToHex;

namespace {

const std::string kPlainBlock = "00112233445566778899aabbccddeeff";

std::vector<uint8_t> ExampleKey() {  // 00 01 02 .. 1f
  std::vector<uint8_t> key(32);
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i);
  return key;
}

std::vector<uint8_t> Pattern(size_t n, unsigned seed = 1) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  // Takes bits 16 to 23 of the state, because the low bits of such a generator repeat after a few
  // steps. The same seed gives the same bytes on each run.
  for (auto& b : v) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  return v;
}

// The standard AES-256 expansion, only to show that it is not the system's.
void ExpandKeyAes256(const uint8_t* key, KeySchedule& ks) {
  // 60 words make 15 round keys of 16 bytes, one for the start and one for each of the 14 rounds.
  uint8_t w[60][4];
  std::memcpy(w, key, 32);
  uint8_t rcon = 1;
  for (int i = 8; i < 60; ++i) {
    uint8_t t[4] = {w[i - 1][0], w[i - 1][1], w[i - 1][2], w[i - 1][3]};
    if (i % 8 == 0) {
      uint8_t r[4] = {SubByte(t[1]), SubByte(t[2]), SubByte(t[3]), SubByte(t[0])};
      std::memcpy(t, r, 4);
      t[0] ^= rcon;
      // Used for i = 8, 16 up to 56, seven times, so it runs from 1 to 64 and needs no reduction
      // in the field.
      rcon = static_cast<uint8_t>(rcon << 1);
    } else if (i % 8 == 4) {
      // This extra substitution, first reached at word 12, is where the result starts to differ
      // from ExpandKey.
      for (auto& b : t) b = SubByte(b);
    }
    for (int j = 0; j < 4; ++j) w[i][j] = w[i - 8][j] ^ t[j];
  }
  std::memcpy(ks.Encipher, w, sizeof(ks.Encipher));
  // Has to come last, since the decipher keys are derived from the encipher keys just copied.
  MakeDecipherSchedule(ks);
}

std::string Block(const KeySchedule& ks, const std::string& hex, bool decipher = false) {
  auto in = FromHex(hex);
  uint8_t out[16];
  decipher ? DecipherBlock(ks, in.data(), out) : EncipherBlock(ks, in.data(), out);
  return ToHex(out, 16);
}

// Computes F0, the feedback each fresh cipher starts with: a block of 0xFF bytes enciphered under
// the key in use. It therefore differs from key to key.
void InitialVector(const KeySchedule& ks, uint8_t f[16]) {
  uint8_t ones[16];
  std::memset(ones, 0xFF, 16);
  EncipherBlock(ks, ones, f);
}

// Mode 0 spelled out block by block from its chaining rules, as the reference
// that the buffer code (pipelined or not, cached or not) must match.
std::vector<uint8_t> ReferenceEncode(const std::string& keyText, const std::vector<uint8_t>& plain) {
  auto digest = THash_RipeMD256::Digest(keyText.data(), keyText.size());
  KeySchedule ks;
  ExpandKey(digest.data(), ks);
  uint8_t f[16], x[16];
  InitialVector(ks, f);
  std::vector<uint8_t> out(plain.size());
  size_t i = 0;
  for (; i + 16 <= plain.size(); i += 16) {
    for (int j = 0; j < 16; ++j) x[j] = plain[i + j] ^ f[j];
    EncipherBlock(ks, x, &out[i]);
    // The feedback collects all cipher blocks so far, starting from F0, instead of keeping just
    // the last one as CBC does.
    for (int j = 0; j < 16; ++j) f[j] ^= out[i + j];
  }
  if (i < plain.size()) {
    // A tail shorter than a block is XORed with the enciphered feedback, so the output keeps the
    // input's length. For 20 bytes, one block is chained and 4 bytes go this way; below 16 bytes
    // only F0 is used.
    EncipherBlock(ks, f, x);
    for (size_t j = 0; i + j < plain.size(); ++j) out[i + j] = plain[i + j] ^ x[j];
  }
  return out;
}

std::vector<uint8_t> Encode(const std::string& keyText, const std::vector<uint8_t>& plain,
                            TKeyCacheUse cache = TKeyCacheUse::Use) {
  std::vector<uint8_t> out(plain.size());
  // The cipher is a temporary, so each call starts from F0 again.
  TCipher_Rijndael(keyText, cache).EncodeBuffer(plain.data(), out.data(), plain.size());
  return out;
}

std::vector<uint8_t> Decode(const std::string& keyText, const std::vector<uint8_t>& cipher,
                            TKeyCacheUse cache = TKeyCacheUse::Use) {
  std::vector<uint8_t> out(cipher.size());
  TCipher_Rijndael(keyText, cache).DecodeBuffer(cipher.data(), out.data(), cipher.size());
  return out;
}

// Runs a test once on the portable path and once with AES-NI when the
// processor has it; the choice is restored afterwards.
class BothPaths : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    if (GetParam() && !AesNiAvailable()) GTEST_SKIP() << "no AES-NI on this processor";
    previous_ = UseAesNi(GetParam());
    // Cached keys would let one path run on a schedule made by the other and hide an error in its
    // own expansion.
    ClearCipherKeyCache();  // no derived keys from the other path
  }
  void TearDown() override {
    UseAesNi(previous_);
    ClearCipherKeyCache();
  }

private:
  // Stays false when SetUp skips. TearDown runs even then and switches AES-NI off, which suits a
  // processor without it.
  bool previous_ = false;
};

// Sizes lie around one block of 16 and around eight blocks, 128. 4064 is 254 whole blocks, and the
// last size adds a 9-byte tail to three times that.
const size_t kSizes[] = {0, 1, 15, 16, 17, 20, 100, 127, 128, 129, 4064, 4064 * 3 + 9};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Rijndael, BothPaths, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AesNi" : "Portable"; });

TEST_P(BothPaths, SystemExpansionMatchesTestVector) {
  KeySchedule ks;
  ExpandKey(ExampleKey().data(), ks);
  EXPECT_EQ(ToHex(ks.Encipher[3], 16), "b32368511255acc9ab3a724a0e48b2d6");
  EXPECT_EQ(Block(ks, kPlainBlock), "7db8ca4ebc1555cd9b4e8c321b572299");
  EXPECT_EQ(Block(ks, "7db8ca4ebc1555cd9b4e8c321b572299", true), kPlainBlock);
}

// The rounds are the AES ones: with the AES-256 schedule they give FIPS-197's
// answer. The two schedules share words 0 to 11 only, and a buffer enciphered
// by the system cannot be read with the AES-256 keys.
TEST_P(BothPaths, Aes256ExpansionGivesTheOtherValues) {
  KeySchedule aes, own;
  ExpandKeyAes256(ExampleKey().data(), aes);
  ExpandKey(ExampleKey().data(), own);
  EXPECT_EQ(ToHex(aes.Encipher[3], 16), "1651a8cd0244beda1a5da4c10640bade");
  EXPECT_EQ(Block(aes, kPlainBlock), "8ea2b7ca516745bfeafc49904b496089");
  EXPECT_EQ(Block(aes, "8ea2b7ca516745bfeafc49904b496089", true), kPlainBlock);
  // 48 bytes are words 0 to 11, round keys 0 to 2; the next round key is the first to differ.
  EXPECT_EQ(0, std::memcmp(aes.Encipher, own.Encipher, 48));
  EXPECT_NE(0, std::memcmp(aes.Encipher[3], own.Encipher[3], 16));

  auto plain = Pattern(4064);
  std::vector<uint8_t> page(plain.size());
  uint8_t f[16];
  InitialVector(own, f);
  EncodeBuffer(own, f, plain.data(), page.data(), page.size());
  // F0 is made anew under the AES-256 schedule, so the decoding is consistent in itself and fails
  // only because of the different round keys.
  InitialVector(aes, f);
  DecodeBuffer(aes, f, page.data(), page.data(), page.size());
  EXPECT_NE(page, plain);
}

TEST_P(BothPaths, BuffersFollowTheChainingRuleAndDecodeWithAFreshCipher) {
  const std::string keyText = "page key";
  for (size_t size : kSizes) {
    SCOPED_TRACE(size);
    auto plain = Pattern(size, static_cast<unsigned>(size));
    auto cipher = Encode(keyText, plain);
    EXPECT_EQ(cipher, ReferenceEncode(keyText, plain));
    EXPECT_EQ(Encode(keyText, plain), cipher) << "a second fresh cipher must give the same bytes";
    EXPECT_EQ(Decode(keyText, cipher), plain);
  }
}

TEST_P(BothPaths, InPlaceEqualsSeparateBuffers) {
  auto plain = Pattern(4064 + 20);
  auto expected = Encode("k", plain);
  auto buffer = plain;
  TCipher_Rijndael("k").EncodeBuffer(buffer.data(), buffer.data(), buffer.size());
  EXPECT_EQ(buffer, expected);
  // Decoding in place is the delicate direction: each cipher block is still needed for the
  // feedback after its plain text is written over it.
  TCipher_Rijndael("k").DecodeBuffer(buffer.data(), buffer.data(), buffer.size());
  EXPECT_EQ(buffer, plain);
}

// Consecutive calls on one object continue the chain; only a fresh object
// starts from F0 again.
TEST_P(BothPaths, OneObjectCarriesTheFeedbackAcrossCalls) {
  auto plain = Pattern(64);
  auto whole = Encode("k", plain);
  TCipher_Rijndael cipher("k");
  std::vector<uint8_t> out(64);
  // The split lies on a block edge. A first call of 20 bytes would code its last 4 as a tail, and
  // the result would differ from the whole.
  cipher.EncodeBuffer(plain.data(), out.data(), 32);
  cipher.EncodeBuffer(plain.data() + 32, out.data() + 32, 32);
  EXPECT_EQ(out, whole);
}

// After ResetFeedback the object codes the next buffer as a fresh one would.
TEST_P(BothPaths, ResetFeedbackStartsTheNextBufferFromF0) {
  auto plain = Pattern(64);
  auto first = Encode("k", std::vector<uint8_t>(plain.begin(), plain.begin() + 32));
  auto second = Encode("k", std::vector<uint8_t>(plain.begin() + 32, plain.end()));
  TCipher_Rijndael cipher("k");
  std::vector<uint8_t> out(32);
  cipher.EncodeBuffer(plain.data(), out.data(), 32);
  EXPECT_EQ(out, first);
  cipher.ResetFeedback();
  cipher.EncodeBuffer(plain.data() + 32, out.data(), 32);
  EXPECT_EQ(out, second);
  // Needed before changing direction as well, since the encoding has moved the feedback on from
  // F0.
  cipher.ResetFeedback();
  cipher.DecodeBuffer(second.data(), out.data(), 32);
  EXPECT_EQ(out, std::vector<uint8_t>(plain.begin() + 32, plain.end()));
}

TEST(Rijndael, AesNiAndPortablePathsAgreeByteForByte) {
  if (!AesNiAvailable()) GTEST_SKIP() << "no AES-NI on this processor";
  KeySchedule a, p;
  ExpandKey(ExampleKey().data(), a);
  // Copied before either path derives its decipher keys, so both start from the same encipher
  // keys.
  p = a;
  aesni::MakeDecipherSchedule(a);
  portable::MakeDecipherSchedule(p);
  EXPECT_EQ(0, std::memcmp(a.Decipher, p.Decipher, sizeof(a.Decipher)));

  // 515 whole blocks and a 5-byte tail, which leaves 3 blocks over after groups of eight.
  auto plain = Pattern(4064 * 2 + 16 * 7 + 5);
  bool previous = UseAesNi(true);
  // The cache is bypassed so that each path expands the key itself. Each output is then decoded by
  // the other path, so an error that cancels out within one path still shows.
  auto withAesNi = Encode("key", plain, TKeyCacheUse::Bypass);
  UseAesNi(false);
  auto portableOut = Encode("key", plain, TKeyCacheUse::Bypass);
  auto portableBack = Decode("key", withAesNi, TKeyCacheUse::Bypass);
  UseAesNi(true);
  auto aesNiBack = Decode("key", portableOut, TKeyCacheUse::Bypass);
  UseAesNi(previous);
  EXPECT_EQ(withAesNi, portableOut);
  EXPECT_EQ(portableBack, plain);
  EXPECT_EQ(aesNiBack, plain);
}

TEST(Rijndael, UnkeyedCipherRefusesToWork) {
  // An empty key text raises nothing here; the error comes with the first use.
  TCipher_Rijndael cipher("");
  EXPECT_FALSE(cipher.Initialized());
  uint8_t buffer[16] = {};
  const std::string message = "TCipher_Rijndael is not initialized call Init() or InitKey() before.";
  for (bool decode : {false, true}) {
    try {
      decode ? cipher.DecodeBuffer(buffer, buffer, 16) : cipher.EncodeBuffer(buffer, buffer, 16);
      // Reached only if the call above returns, as a raised Exception jumps straight to the
      // handler.
      ADD_FAILURE() << "nothing raised";
    } catch (const Exception& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

// Key texts are compared with their length and every byte: zero bytes count,
// and texts that share a prefix or exceed the cache's limit get their own keys.
TEST(Rijndael, KeyCacheNeverMixesUpKeyTexts) {
  ClearCipherKeyCache();
  // The lengths are given because a plain literal would end at its first zero byte, turning "ab\0"
  // and "ab\0d" into "ab".
  std::vector<std::string> texts = {std::string("ab\0", 3), "ab", std::string("ab\0d", 4), std::string(65, 'x'),
                                    std::string(64, 'x')};
  for (int i = 0; i < 12; ++i) texts.push_back("key " + std::to_string(i));  // more than the cache holds
  auto plain = Pattern(100);
  // The second pass meets a cache already filled, and partly overwritten, by the first, so wrongly
  // matched entries would show against the bypassed result.
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& text : texts) {
      SCOPED_TRACE(ToHex(text));
      EXPECT_EQ(Encode(text, plain), Encode(text, plain, TKeyCacheUse::Bypass));
    }
  EXPECT_NE(Encode(texts[0], plain), Encode(texts[1], plain));
  EXPECT_NE(Encode(texts[3], plain), Encode(texts[4], plain));
}
