// Deterministic test data: the same bytes in every build and on every
// platform, so that digests and sizes in tests can be fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pictavo::test {

using Bytes = std::vector<uint8_t>;

// xorshift32: a fixed, platform-independent sequence.
class Generator {
public:
  explicit Generator(uint32_t seed) : FState(seed ? seed : 1) {}
  uint32_t Next() {
    FState ^= FState << 13;
    FState ^= FState >> 17;
    FState ^= FState << 5;
    return FState;
  }
  uint32_t Below(uint32_t n) { return Next() % n; }

private:
  uint32_t FState;
};

Bytes RandomBytes(size_t n, uint32_t seed);
// Words of a small vocabulary with punctuation and line breaks.
Bytes TextLike(size_t n, uint32_t seed);
// Runs of one byte value with random lengths.
Bytes Runs(size_t n, uint32_t seed);
// Fixed-size records: a counter, a few small fields and some noise.
Bytes Records(size_t n, uint32_t seed);

// Words from a small vocabulary, chosen by a linear congruential sequence:
// compresses well.
Bytes TextBytes(size_t n, uint32_t seed = 1);
// xorshift32 bytes: does not compress at all.
Bytes NoiseBytes(size_t n, uint32_t seed = 7);

}  // namespace pictavo::test
