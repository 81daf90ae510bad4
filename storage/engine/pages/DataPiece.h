// A piece of a stored file's bytes in memory, handed from a read to its
// consumer without a copy: the reader owns the memory, and the piece is
// valid only as long as the reader says.
#pragma once

#include <cstdint>

namespace pictavo {

struct DataPiece {
  const uint8_t* Data;
  int32_t Size;
};

}  // namespace pictavo
