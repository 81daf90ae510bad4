#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "storage/engine/crypto/RipeMD256.h"
#include "tests/storage/engine/crypto/TestHex.h"

using namespace pictavo;
using pictavo::test::ToHex;

namespace {

struct Vector {
  std::string message;
  const char* digest;
};

// The published RIPEMD-256 test vectors. The 56-byte one ends exactly where the
// bit count must move to a second padding block; the 80-byte one spans blocks.
const Vector kVectors[] = {
    {"", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
    {"a", "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
    {"abc", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
    {"message digest", "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
    {"abcdefghijklmnopqrstuvwxyz", "649d3034751ea216776bf9a18acc81bc7896118a5197968782dd1fd97d8d5133"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "3843045583aac6c8c8d9128573e7a9809afb2a0f34ccc36ea9e72f16f6368e3f"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "5740a408ac16b720b84424ae931cbb1fe363d1d0bf4017f1a89f7ea6de77a0b8"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "06fdcc7a409548aaf91368c06a6275b553e3f099bf0ea4edfd6778df89a890dd"},
};

constexpr const char* kMillionA = "ac953744e10e31514c150d4d8d7b677342e33399788296e43ae4850ce4f97978";

}  // namespace

TEST(RipeMD256, PublishedVectors) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.message);
    EXPECT_EQ(ToHex(THash_RipeMD256::Digest(v.message.data(), v.message.size())), v.digest);
  }
}

TEST(RipeMD256, MillionLettersAOneShot) {
  const std::string million(1000000, 'a');
  EXPECT_EQ(ToHex(THash_RipeMD256::Digest(million.data(), million.size())), kMillionA);
}

// Pieces that straddle the 64-byte block edge in every way must not change the
// digest; the object starts over after Final and gives the same answer again.
TEST(RipeMD256, PiecewiseUpdatesMatchOneShot) {
  const std::string million(1000000, 'a');
  THash_RipeMD256 hash;
  for (size_t piece : {1u, 7u, 63u, 64u, 65u, 1000u}) {
    SCOPED_TRACE(piece);
    for (size_t done = 0; done < million.size(); done += piece)
      hash.Update(million.data() + done, std::min(piece, million.size() - done));
    EXPECT_EQ(ToHex(hash.Final()), kMillionA);
  }
}
