// Inputs for the PPMd coder tests: deterministic generators (the same bytes in
// every build, for the digest table) and files found on the machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pictavo::test {

using Bytes = std::vector<uint8_t>;

// xorshift32: a fixed, platform-independent sequence.
class Generator {
public:
  explicit Generator(uint32_t seed) : state_(seed ? seed : 1) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  uint32_t Below(uint32_t n) { return Next() % n; }

private:
  uint32_t state_;
};

Bytes RandomBytes(size_t n, uint32_t seed);
// Words of a small vocabulary with punctuation and line breaks.
Bytes TextLike(size_t n, uint32_t seed);
// Runs of one byte value with random lengths.
Bytes Runs(size_t n, uint32_t seed);
// Fixed-size records: a counter, a few small fields and some noise.
Bytes Records(size_t n, uint32_t seed);


// Codes a block the way the block layer does (buffer of n + n div 20 + 50
// bytes); empty when the coder refused.
Bytes Compress(const Bytes& in, int order, int memoryMiB);
// Decodes into a buffer of expectedSize bytes and returns what was produced
// (the count that the coder returned).
Bytes Decompress(const Bytes& block, int32_t expectedSize, int32_t* result = nullptr);

}  // namespace pictavo::test
