// The PPMd coder of the PPMd block types. A coded block is a four-byte
// little-endian header word (bits 0-3 model order - 1, bits 4-11 model memory
// in MiB - 1, bits 12-31 the variant value 6) followed by the range coder's
// output.
#pragma once

#include <cstdint>

namespace pictavo {

// Writes the header word and the coded form of in[0..inSize) into out, which has
// room for outCapacity bytes, with the given model order (1-16) and memory
// (1-256 MiB). Returns the
// number of bytes written; 0 when the model memory cannot be had or the coded
// data would not fit. Never raises.
int32_t PpmCompress(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t outCapacity, int order,
                    int memoryMiB);

// Decodes a block (header word and coded data) into out, which has room for
// expectedSize bytes. Returns the number of bytes produced (the caller compares
// it with the length it expects); 0 for a header it refuses, a stream cut short,
// a model the data drove into a state a sound stream never reaches, or a stream
// that would produce more than expectedSize. Never raises.
int32_t PpmDecompress(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t expectedSize);

}  // namespace pictavo
