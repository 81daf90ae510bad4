/*
 * Wraps the raw coder calls in vectors trimmed to the returned count, so that tests can compare
 * whole blocks with ==.
 */
#include "tests/compression/ppmd/PpmdTestData.h"

#include <fstream>

#include "compression/ppmd/Ppmd.h"

namespace pictavo::test {

Bytes Compress(const Bytes& in, int order, int memoryMiB) {
  const int32_t n = static_cast<int32_t>(in.size());
  // The division truncates: 1 input byte gets 1 + 0 + 50 = 51 bytes, 1000 get 1100.
  Bytes out(n + n / 20 + 50);
  const int32_t size = PpmCompress(in.data(), n, out.data(), static_cast<int32_t>(out.size()), order, memoryMiB);
  out.resize(size);
  return out;
}

Bytes Decompress(const Bytes& block, int32_t expectedSize, int32_t* result) {
  Bytes out(expectedSize);
  const int32_t got = PpmDecompress(block.data(), static_cast<int32_t>(block.size()), out.data(), expectedSize);
  if (result != nullptr) *result = got;
  out.resize(got);
  return out;
}

}  // namespace pictavo::test
