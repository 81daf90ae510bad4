/*
 * Builds byte buffers of a requested length, from noise to long runs, each fully determined by its
 * length and seed. Some builders draw from the shared Generator, others step a 32-bit state of
 * their own. Those that append whole words or records overshoot and are cut back, while the others
 * stop at the exact byte.
 */
#include "tests/support/TestData.h"

namespace pictavo::test {

Bytes RandomBytes(size_t n, uint32_t seed) {
  Generator g(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(g.Next() >> 24);
  return out;
}

Bytes TextLike(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"the", "image", "storage", "page", "of", "a", "file", "is", "read",
                                       "and", "written", "block", "by", "model", "context", "symbol",
                                       "order", "memory", "to", "in", "with", "frequency", "escape", "viewer"};
  constexpr uint32_t kWordCount = sizeof kWords / sizeof kWords[0];
  Generator g(seed);
  Bytes out;
  // The loop passes n by at most 9 bytes, when "frequency" and its separator start at byte n - 1,
  // so the slack avoids a reallocation.
  out.reserve(n + 16);
  while (out.size() < n) {
    // Skewed choice: a few words are common, as in real text.
    const uint32_t w = g.Below(kWordCount) * g.Below(kWordCount) / kWordCount;
    for (const char* c = kWords[w]; *c; ++c) out.push_back(static_cast<uint8_t>(*c));
    const uint32_t r = g.Below(20);
    out.push_back(r == 0 ? '.' : r == 1 ? ',' : r == 2 ? '\n' : ' ');
  }
  out.resize(n);
  return out;
}

Bytes Runs(size_t n, uint32_t seed) {
  Generator g(seed);
  Bytes out;
  out.reserve(n);
  while (out.size() < n) {
    const uint8_t value = static_cast<uint8_t>(g.Next() >> 24);
    const size_t length = 1 + g.Below(300);
    for (size_t i = 0; i < length && out.size() < n; ++i) out.push_back(value);
  }
  return out;
}

Bytes Records(size_t n, uint32_t seed) {
  Generator g(seed);
  Bytes out;
  out.reserve(n + 16);
  for (uint32_t counter = 0; out.size() < n; ++counter) {
    // Low byte first on every platform: counter 258 gives 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(counter >> (8 * i)));
    out.push_back(static_cast<uint8_t>(g.Below(4)));
    out.push_back(static_cast<uint8_t>('A' + g.Below(26)));
    out.push_back(static_cast<uint8_t>(counter * 7));
    out.push_back(static_cast<uint8_t>(g.Next() >> 24));
  }
  out.resize(n);
  return out;
}

Bytes TextBytes(size_t n, uint32_t seed) {
  static const char* words[] = {"image ", "storage ", "block ", "stream ", "page ", "viewer ", "folder ", "key "};
  Bytes v;
  v.reserve(n);
  uint32_t x = seed;
  while (v.size() < n) {
    x = x * 1103515245u + 12345u;
    // Bits 16 to 18 pick the word, because the low bits of such a sequence repeat quickly; the
    // lowest merely alternates.
    for (const char* w = words[(x >> 16) & 7]; *w && v.size() < n; ++w) v.push_back(static_cast<uint8_t>(*w));
  }
  return v;
}

Bytes NoiseBytes(size_t n, uint32_t seed) {
  Bytes v(n);
  // The seed must not be zero: these shifts map zero to itself, and every byte would be zero.
  uint32_t x = seed;
  for (auto& b : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return v;
}

}  // namespace pictavo::test
