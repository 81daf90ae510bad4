// Decoder of bzip2 streams, the packed form of block types 7, 8 and 9 (packed
// by BZip2Encoder). All fields are big-endian bit strings, most significant
// bit first:
//
//   stream = "BZh" digit block* end         digit '1'..'9': at most digit * 100000
//                                           bytes before the final run decoding
//   block  = 0x314159265359 (48)  block CRC (32)  randomised (1, always 0 here)
//            origPtr (24)  used-byte map (16, then 16 per set bit)
//            table count (3, 2..6)  selector count (15, >= 1)
//            selectors: per group of 50 symbols a table index, move-to-front
//              coded, each index unary (1-bits ended by a 0)
//            per table: 5-bit start length, then per symbol "1x" steps
//              (x = 0: +1, 1: -1) ended by a 0; lengths stay in 1..20
//            Huffman-coded symbols up to end-of-block
//   end    = 0x177245385090 (48)  combined CRC (32)  zero bits to a byte
//
// Symbols: 0 and 1 (RUNA, RUNB) are the digits 1 and 2 of a bijective base-2
// count of repeats of the byte at the front of the move-to-front list; 2..n
// take the byte at list position symbol - 1 to the front and give it; n + 1
// ends the block (n = bytes used). The bytes given are the last column of the
// sorted rotations of the block; origPtr is the row of the original rotation.
// The rotation inverted, each run of 4 equal bytes is followed by a count
// (0..255) of further copies. The block CRC is CRC-32 (polynomial 0x04C11DB7,
// MSB first, preset and final complement) of the block's output; the combined
// CRC is, over the blocks, rotate-left-by-1 then xor of each block CRC.
#pragma once

#include <cstdint>

namespace pictavo {

class KeptMemory;

// Decodes one whole stream into output[0..capacity): returns the bytes
// produced, or 0 when the stream is damaged or truncated, a CRC does not match
// or the output would exceed capacity. Bytes after the end of the stream are
// ignored. Never reads input or writes output out of bounds. memory, when
// given, is the working memory (one call at a time may use it); else the
// thread's own is used, kept for its next call, except on Windows, where the
// plug-in runs on its host's threads and may be unloaded while they live:
// there such memory lives for the one call.
int32_t BZip2Decode(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t capacity,
                    KeptMemory* memory = nullptr);

}  // namespace pictavo
