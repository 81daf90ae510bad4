// The coded format pinned by digests: fixed generated inputs must give these
// exact blocks in every build (64-bit Linux and 32-bit Windows alike), since a
// block written by one is read by the other.
#include <gtest/gtest.h>

#include "tests/compression/ppmd/PpmdTestData.h"
#include "tests/compression/ppmd/Sha256.h"

using namespace pictavo::test;

namespace {
struct Vector {
  const char* input;
  int order, memory;
  size_t blockSize;
  const char* sha256;
};

Bytes Input(const std::string& name) {
  if (name == "text") return TextLike(200000, 101);
  if (name == "random") return RandomBytes(40000, 102);
  if (name == "runs") return Runs(100000, 103);
  if (name == "records") return Records(200000, 104);
  // Enough variety to exhaust 1 MiB at order 13: the model restarts.
  Bytes mixed = Records(300000, 105);
  const Bytes text = TextLike(300000, 106), noise = RandomBytes(150000, 107);
  mixed.insert(mixed.end(), text.begin(), text.end());
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  return mixed;
}

const Vector kVectors[] = {
    {"text", 3, 10, 25042,
     "147cd205cd86ad3db7009ae4d002cbc417362be1d9ca2f8ac2b7c522362784d0"},
    {"text", 5, 25, 25326,
     "17d4ad7be4cac181609376ca38820895f4698b7f370fdf3189806d88a3e494b0"},
    {"text", 13, 50, 27502,
     "564856c7b6baa126ca4bc898cf22745ac69560c49c64f2cb7fd39a8afbdb7f36"},
    {"random", 5, 25, 40821,
     "cd79e0edc372ad72d7f55f061bfb324fca636d7f420ef7af45c833c89408a261"},
    {"runs", 13, 50, 2167,
     "014303ad3b9b8ae0ed01726950290d3b9e07ab0faf02b40329914111a9beaf97"},
    {"records", 3, 10, 124089,
     "18f65000273854d69dd20364e87460283d6c3ec569066f16bf8969e3997f9455"},
    {"records", 13, 50, 124596,
     "a4aaa88a5aa4d9905c67e9099115ea810c2e6b0bf0a15c5e4873dc9822f8d614"},
    {"mixed", 13, 1, 379413,
     "e08d79f982d49ac9b414ba4824044511e1a6e5a957e4f926594a1fe9cf831b00"},
    {"mixed", 5, 1, 373580,
     "d5cea652f2ad2ae2a7509cbeecc834040f2da94470da3b1cb961d60c7b9dbf18"},
    {"mixed", 3, 1, 373397,
     "175470dfc562c6a0b09488d7704d600a3c9fb22ecf6cc5464f290393d64d69fa"},
    // Low orders code in the order-0 context itself: symbols found, moved
    // ahead and rescaled there, not only reached by escapes.
    {"text", 2, 10, 26829,
     "623994d341464d0a490c1e3acef5b4c10f229ea71863ab143d27bfbef43a8904"},
    {"mixed", 1, 1, 427121,
     "43b6eec5d548fd6cbe1537b16ecdccefab651af24233ff7be28fe032c74892f5"},
};
}  // namespace

TEST(PpmdIdentity, CodedBlocksMatchTheirDigests) {
  for (const Vector& v : kVectors) {
    const Bytes data = Input(v.input);
    const Bytes block = Compress(data, v.order, v.memory);
    EXPECT_EQ(block.size(), v.blockSize) << v.input << " order " << v.order << " memory " << v.memory;
    EXPECT_EQ(Sha256Hex(block.data(), block.size()), v.sha256) << v.input << " order " << v.order;
    EXPECT_TRUE(Decompress(block, static_cast<int32_t>(data.size())) == data) << v.input << " order " << v.order;
  }
}

TEST(PpmdIdentity, Sha256KnownAnswers) {
  const std::string abc = "abc";
  EXPECT_EQ(Sha256Hex(reinterpret_cast<const uint8_t*>(abc.data()), 3),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(Sha256Hex(reinterpret_cast<const uint8_t*>(two.data()), two.size()),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}
