// The PPMd coder tests' helpers: coding a block as the block layer does; the
// generated inputs come from tests/support/TestData.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TestData.h"

namespace pictavo::test {

// Codes a block the way the block layer does (buffer of n + n div 20 + 50
// bytes); empty when the coder refused.
Bytes Compress(const Bytes& in, int order, int memoryMiB);
// Decodes into a buffer of expectedSize bytes and returns what was produced
// (the count that the coder returned).
Bytes Decompress(const Bytes& block, int32_t expectedSize, int32_t* result = nullptr);

}  // namespace pictavo::test
