// SHA-256 (FIPS 180-4) for the tests: digests of coded blocks pin the coded
// format across the two builds without storing the blocks themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pictavo::test {

// The digest of data[0..size) as 64 lower-case hex digits.
std::string Sha256Hex(const uint8_t* data, size_t size);

}  // namespace pictavo::test
