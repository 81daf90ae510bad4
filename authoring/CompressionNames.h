// The names of the block compression type codes, as both front ends spell
// them ("zlib-fast" for 1), in code order.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pictavo::authoring {

struct CompressionName {
  uint8_t Code;
  const char* Name;
};

// The codes follow the block compression's type table.
inline constexpr std::array<CompressionName, 10> kCompressionNames{{
    {0, "store"},
    {1, "zlib-fast"},
    {2, "zlib"},
    {3, "ppmd"},
    {4, "ppmd-max"},
    {5, "zlib-max"},
    {6, "ppmd-fast"},
    {7, "bzip2-fast"},
    {8, "bzip2"},
    {9, "bzip2-max"},
}};

// The name of a type code; nullptr for a code no type has.
inline const char* NameOfCompression(int type) {
  for (const CompressionName& c : kCompressionNames)
    if (c.Code == type) return c.Name;
  return nullptr;
}

}  // namespace pictavo::authoring
