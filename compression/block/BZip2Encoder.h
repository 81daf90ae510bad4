// Encoder of bzip2 streams, the packed form of block types 7, 8 and 9 (the
// stream format is described in BZip2Decoder.h). Our own instead of libbz2's
// because libbz2's costs more processor time per MB, most of all on
// photographs and other data that is already compressed, where its
// move-to-front step searches and shifts the list a byte at a time.
//
// The steps, per bzip2 block: the input's runs of 4 to 255 equal bytes become
// 4 bytes and a count, until the block holds nearly digit * 100000 bytes; the
// block is sorted by its cyclic rotations and its last column taken; that
// column is move-to-front coded, zero runs as RUNA/RUNB digits; the symbols
// are Huffman coded with 2 to 6 tables, one chosen per group of 50 symbols.
// Every stream it makes is read by libbz2 and by BZip2Decode.
#pragma once

#include <cstdint>

namespace pictavo {

// The most bytes BZip2Encode can produce for n input bytes at any digit.
int64_t BZip2EncodeBound(int64_t n);

// Packs input[0..inputLength) as one stream with block-size digit 1..9 into
// output[0..capacity): returns the stream's length, or 0 when capacity is too
// small (at BZip2EncodeBound it never is) or an argument is out of range.
// The working memory (about 9 bytes per byte of a bzip2 block) is the
// call's own, so calls on several threads at once share nothing; it is kept
// per thread for the thread's next call, except on Windows, where the
// plug-in runs on its host's threads and may be unloaded while they live:
// there it lives for the one call.
int64_t BZip2Encode(const uint8_t* input, int64_t inputLength, int digit, uint8_t* output, int64_t capacity);

}  // namespace pictavo
