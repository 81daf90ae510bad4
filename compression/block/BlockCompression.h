// Block compression by type code. A compressed stored file is cut into blocks
// and each block is compressed by itself with the method its type names:
//
//   type  method   parameter                      block size
//   0     stored   -                              $100000
//   1     zlib     level 1                        $80000
//   2     zlib     level 5                        $100000
//   3     PPMd     order 5, 25 MiB model          $100000
//   4     PPMd     order 13, 50 MiB model         $180000
//   5     zlib     level 9                        $180000
//   6     PPMd     order 3, 10 MiB model          $80000
//   7     bzip2    block-size digit 2             $80000
//   8     bzip2    block-size digit 6             $100000
//   9     bzip2    block-size digit 9             $180000
//   10-255 no method: both operations fail; block size $100000
//
// Block formats: stored = the bytes themselves; zlib = one RFC 1950 stream
// with a window of 2^15 (type 5 made by zlib with memory level 8 and the
// default strategy; types 1 and 2 made by libdeflate at levels 1 and 6, with
// the header bytes zlib writes for levels 1 and 5, except blocks under 4 KiB
// and 64 KiB, which zlib makes at levels 1 and 5); bzip2 = one bzip2 stream
// with the type's block-size digit, made by our own encoder (BZip2Encoder.h);
// PPMd = a four-byte little-endian
// header word (bits 0-3 order - 1, bits 4-11 model MiB - 1, bits 12-31 the
// value 6) and the range coder's output.
//
// No operation raises: each returns what became of the block. On success
// the caller owns the output buffer; on failure it is null and the output
// length is 0. All may run on several threads at once: each coding has
// working memory of its own (the PPMd coder takes a model from a pool, the
// bzip2 coders keep theirs per thread where they may, BZip2Encoder.h).
#pragma once

#include <cstdint>
#include <memory>

namespace pictavo {

class KeptMemory;

enum class BlockResult {
  Ok,
  NoInput,         // no bytes given (a null buffer or a length below 1), or no room to decode into
  UnknownMethod,   // the type names no method (10-255)
  OutputTooSmall,  // the block would decode to more bytes than the room (the record's length) allows
  Damaged,         // the packed bytes are no sound block of the method: bad data, cut short, a check that fails
  OutOfMemory,     // a buffer or the coder's working memory could not be had
  CoderFailed,     // the method's coder refused to pack the bytes
};

// Compresses input[0..inputLength) with the method of `type`. The buffer may be
// larger than outputLength (PPMd blocks keep their working buffer).
BlockResult CompressBlock(const uint8_t* input, int32_t inputLength, std::unique_ptr<uint8_t[]>& output,
                          int32_t& outputLength, uint8_t type);

// Decompresses one block. On entry outputLength is the block's recorded
// unpacked length; no more than that is ever allocated or produced, and data
// that would decode to more fails. On exit it is the count produced, which may
// be smaller: the caller compares it with the record.
BlockResult DecompressBlock(const uint8_t* input, int32_t inputLength, std::unique_ptr<uint8_t[]>& output,
                            int32_t& outputLength, uint8_t type);

// The same into the caller's buffer of `expected` bytes: produced is the
// count produced, 0 on failure (the buffer's contents are then undefined).
// memory: working memory that the caller keeps from one block to the next,
// used by one call at a time (the bzip2 decoder's); without it the decoder
// uses its own.
BlockResult DecompressBlockInto(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t expected,
                                int32_t& produced, uint8_t type, KeptMemory* memory = nullptr);

int32_t BlockSizeForType(uint8_t type);

// The buffer a zlib or bzip2 compression starts with for n input bytes:
// n + n div 10 + 12, rounded up to a multiple of 256.
int64_t InitialCompressCapacity(int64_t n);

}  // namespace pictavo
