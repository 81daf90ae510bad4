#include "compression/block/BlockCompression.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <limits>

#include "compression/block/Adler32.h"
#include "compression/block/BZip2Decoder.h"
#include "compression/block/BZip2Encoder.h"
#include "compression/block/CompressionErrors.h"
#include "compression/ppmd/Ppmd.h"

namespace pictavo {

namespace {

constexpr int32_t kKiB4 = 0x1000;
constexpr int32_t kKiB64 = 0x10000;
constexpr int32_t kKiB512 = 0x80000;
constexpr int32_t kMiB1 = 0x100000;
constexpr int32_t kMiB1_5 = 0x180000;
constexpr int64_t kGrowStep = 256;
constexpr int64_t kMaxLength = std::numeric_limits<int32_t>::max();

enum class Method { Stored, Zlib, BZip2, Ppmd, None };

// Raised inside when a block would decode to more than its room; the entry
// points turn it into BlockResult::OutputTooSmall.
struct TooSmall {};

struct TypeInfo {
  Method method;
  int parameter;  // zlib level, bzip2 block-size digit or PPMd model order
  int memoryMiB;  // PPMd only
  int32_t blockSize;
  int packLevel;  // zlib only: libdeflate's level that packs the type, 0 = zlib packs
  int32_t packFrom;  // zlib only: the smallest block libdeflate packs; zlib packs smaller ones
};

TypeInfo InfoOf(uint8_t type) {
  static constexpr TypeInfo kTable[10] = {
      {Method::Stored, 0, 0, kMiB1, 0, 0},
      {Method::Zlib, 1, 0, kKiB512, 1, kKiB4},
      {Method::Zlib, 5, 0, kMiB1, 6, kKiB64},
      {Method::Ppmd, 5, 25, kMiB1, 0, 0},
      {Method::Ppmd, 13, 50, kMiB1_5, 0, 0},
      {Method::Zlib, 9, 0, kMiB1_5, 0, 0},
      {Method::Ppmd, 3, 10, kKiB512, 0, 0},
      {Method::BZip2, 2, 0, kKiB512, 0, 0},
      {Method::BZip2, 6, 0, kMiB1, 0, 0},
      {Method::BZip2, 9, 0, kMiB1_5, 0, 0},
  };
  if (type < 10) return kTable[type];
  return {Method::None, 0, 0, kMiB1, 0, 0};
}

// An owned byte buffer that the stream loops can grow and finally trim while
// keeping what was already written.
class Buffer {
public:
  explicit Buffer(int64_t capacity) { Allocate(capacity, 0); }
  uint8_t* Data() { return FData.get(); }
  int64_t Capacity() const { return FCapacity; }
  void Resize(int64_t capacity, int64_t keep) { Allocate(capacity, keep); }
  std::unique_ptr<uint8_t[]> Release() { return std::move(FData); }

private:
  void Allocate(int64_t capacity, int64_t keep) {
    if (capacity <= 0 || capacity > kMaxLength) throw Exception("buffer size out of range");
    std::unique_ptr<uint8_t[]> fresh(new uint8_t[capacity]);
    if (keep > 0) std::memcpy(fresh.get(), FData.get(), static_cast<size_t>(keep));
    FData = std::move(fresh);
    FCapacity = capacity;
  }

  std::unique_ptr<uint8_t[]> FData;
  int64_t FCapacity = 0;
};

// ---- stored ----

int32_t CopyStored(const uint8_t* input, int32_t inputLength, std::unique_ptr<uint8_t[]>& output) {
  Buffer buffer(inputLength);
  std::memcpy(buffer.Data(), input, static_cast<size_t>(inputLength));
  output = buffer.Release();
  return inputLength;
}

int32_t CopyStoredInto(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t limit) {
  // More stored bytes than the record's length means the record is wrong.
  if (inputLength > limit) throw TooSmall{};
  std::memcpy(output, input, static_cast<size_t>(inputLength));
  return inputLength;
}

// ---- zlib ----

class DeflateStream {
public:
  explicit DeflateStream(int level) {
    if (deflateInit2(&s, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw ECompressionError();
  }
  ~DeflateStream() { deflateEnd(&s); }
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
  z_stream s{};
};

// A libdeflate decompressor holds the decode tables of the deflate block in
// hand (about ten kilobytes, rebuilt for every deflate block anyway). One is
// made per call: an allocation is nothing beside inflating a block, and calls
// on several threads share nothing.
struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
using Decompressor = std::unique_ptr<libdeflate_decompressor, DecompressorFree>;

int32_t ZlibCompress(const uint8_t* input, int32_t inputLength, int level,
                     std::unique_ptr<uint8_t[]>& output) {
  Buffer buffer(InitialCompressCapacity(inputLength));
  DeflateStream z(level);
  z.s.next_in = const_cast<Bytef*>(input);
  z.s.avail_in = static_cast<uInt>(inputLength);
  for (;;) {
    z.s.next_out = buffer.Data() + z.s.total_out;
    z.s.avail_out = static_cast<uInt>(buffer.Capacity() - static_cast<int64_t>(z.s.total_out));
    const int rc = deflate(&z.s, Z_FINISH);
    if (rc == Z_STREAM_END) break;
    // Anything but a full buffer before the stream end is an error.
    if ((rc != Z_OK && rc != Z_BUF_ERROR) || z.s.avail_out != 0) throw ECompressionError();
    buffer.Resize(buffer.Capacity() + kGrowStep, static_cast<int64_t>(z.s.total_out));
  }
  const int64_t produced = static_cast<int64_t>(z.s.total_out);
  buffer.Resize(produced, produced);
  output = buffer.Release();
  return static_cast<int32_t>(produced);
}

// The second byte of the zlib header as zlib writes it for `level`: the level
// class in the top two bits (0 for level 1, 1 for 2 to 5, 2 for 6, 3 for 7 to
// 9), no dictionary, and the check bits that make the two bytes a multiple of
// 31. Blocks packed by libdeflate carry the same header bytes as zlib's did.
uint8_t ZlibLevelByte(int level) {
  const uint32_t levelClass = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
  const uint32_t flg = levelClass << 6;
  return static_cast<uint8_t>(flg + 31 - ((0x78u << 8 | flg) % 31));
}

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

// Deflate's stored form of n bytes: blocks of at most 65,535 bytes, each a
// header byte (BFINAL in bit 0, block type 00, the rest of the byte padding),
// LEN and its one's complement NLEN as little-endian 16-bit words, then the
// bytes. No input is stored as one empty final block.
constexpr int32_t kStoredPiece = 65535;
int64_t StoredDeflateSize(int32_t n) {
  const int64_t blocks = std::max<int64_t>(1, (static_cast<int64_t>(n) + kStoredPiece - 1) / kStoredPiece);
  return static_cast<int64_t>(n) + 5 * blocks;
}

void WriteStoredDeflate(const uint8_t* input, int32_t n, uint8_t* out) {
  int32_t done = 0;
  do {
    const int32_t len = std::min(n - done, kStoredPiece);
    const uint16_t nlen = static_cast<uint16_t>(~static_cast<uint16_t>(len));
    *out++ = done + len == n ? 1 : 0;
    *out++ = static_cast<uint8_t>(len);
    *out++ = static_cast<uint8_t>(len >> 8);
    *out++ = static_cast<uint8_t>(nlen);
    *out++ = static_cast<uint8_t>(nlen >> 8);
    std::memcpy(out, input + done, static_cast<size_t>(len));
    out += len;
    done += len;
  } while (done < n);
}

// Types 1 and 2: one zlib stream whose deflate data libdeflate makes in one
// call. On the photographs and text of the benchmark corpus its blocks are
// smaller in total than zlib's at the type's level, in about half the time
// (bench/blocks). Small blocks stay with zlib: below 4 KiB at level 1 and
// 64 KiB at level 6 libdeflate's block is often a few bytes larger than
// zlib's, and so small a block costs little time either way. The stream is
// the same kind of zlib stream as zlib's: 32 KiB window, the header bytes zlib
// writes for the level, Adler-32 at the end, so every reader, zlib included,
// reads old and new blocks alike.
int32_t LibdeflateCompress(const uint8_t* input, int32_t inputLength, const TypeInfo& info,
                           std::unique_ptr<uint8_t[]>& output) {
  constexpr int64_t kHeader = 2, kTrailer = 4;
  const Compressor c(libdeflate_alloc_compressor(info.packLevel));
  if (!c) throw ECompressionError();
  const size_t bound = libdeflate_deflate_compress_bound(c.get(), static_cast<size_t>(inputLength));
  Buffer buffer(kHeader + static_cast<int64_t>(bound) + kTrailer);
  uint8_t* out = buffer.Data();
  out[0] = 0x78;  // deflate, 32 KiB window
  out[1] = ZlibLevelByte(info.parameter);
  size_t packed = libdeflate_deflate_compress(c.get(), input, static_cast<size_t>(inputLength),
                                              out + kHeader, bound);
  if (packed == 0) throw ECompressionError();
  // Data that hardly packs (photographs, already compressed) goes in
  // deflate's stored form when coding saves less than a 1024th: such coded
  // blocks unpack at about half a GB/s, stored ones at memory speed. On
  // photographs zlib's own blocks at these levels come out larger than the
  // stored form (bench/blocks).
  const int64_t stored = StoredDeflateSize(inputLength);
  if (stored <= static_cast<int64_t>(packed + packed / 1024)) {
    if (kHeader + stored + kTrailer > buffer.Capacity()) buffer.Resize(kHeader + stored + kTrailer, kHeader);
    out = buffer.Data();
    WriteStoredDeflate(input, inputLength, out + kHeader);
    packed = static_cast<size_t>(stored);
  }
  const uint32_t check = Adler32(1, input, static_cast<size_t>(inputLength));
  uint8_t* t = out + kHeader + packed;
  t[0] = static_cast<uint8_t>(check >> 24);
  t[1] = static_cast<uint8_t>(check >> 16);
  t[2] = static_cast<uint8_t>(check >> 8);
  t[3] = static_cast<uint8_t>(check);
  const int64_t produced = kHeader + static_cast<int64_t>(packed) + kTrailer;
  buffer.Resize(produced, produced);
  output = buffer.Release();
  return static_cast<int32_t>(produced);
}

// Inflates into at most `room` bytes. A block is one whole buffer, so the
// deflate data is decoded in one call with libdeflate (a good deal faster than
// zlib's streaming inflate on the same data). A stream that would give more
// than `room` bytes is damaged (it contradicts the block record), and so is
// one that ends early in its input. The zlib wrapper is read here and the
// deflate data decoded raw; the Adler-32 of the output is then computed by our
// vectorised loop. Bytes after the check value are left alone.
int32_t ZlibInflateInto(const uint8_t* input, int32_t inputLength, uint8_t* output, int64_t room) {
  constexpr int32_t kHeader = 2, kTrailer = 4;
  if (inputLength < kHeader + kTrailer) throw EDecompressionError();
  const uint32_t cmf = input[0], flg = input[1];
  // Deflate with a window of at most 32 KiB, no preset dictionary, and the
  // header check that makes the two bytes a multiple of 31.
  if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (flg & 0x20) != 0 || ((cmf << 8) | flg) % 31 != 0)
    throw EDecompressionError();
  const Decompressor d(libdeflate_alloc_decompressor());
  if (!d) throw EDecompressionError();
  const size_t deflateLength = static_cast<size_t>(inputLength - kHeader);
  size_t consumed = 0, produced = 0;
  const libdeflate_result rc = libdeflate_deflate_decompress_ex(
      d.get(), input + kHeader, deflateLength, output, static_cast<size_t>(room), &consumed, &produced);
  if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) throw TooSmall{};
  // Bad data, a truncated stream (libdeflate reads no byte past the input)
  // or any code this version does not know.
  if (rc != LIBDEFLATE_SUCCESS || consumed > deflateLength || produced > static_cast<size_t>(room))
    throw EDecompressionError();
  if (deflateLength - consumed < static_cast<size_t>(kTrailer)) throw EDecompressionError();
  const uint8_t* t = input + kHeader + consumed;
  const uint32_t check = static_cast<uint32_t>(t[0]) << 24 | static_cast<uint32_t>(t[1]) << 16 |
                         static_cast<uint32_t>(t[2]) << 8 | t[3];
  if (Adler32(1, output, produced) != check) throw EDecompressionError();
  return static_cast<int32_t>(produced);
}

// ---- bzip2 ----

// Our own encoder: libbz2's packer costs more processor time per MB, most of
// all on photographs (bench/blocks). Its streams are bzip2 streams like
// libbz2's, which every reader, libbz2 included, reads.
int32_t BZip2Compress(const uint8_t* input, int32_t inputLength, int blockSizeDigit,
                      std::unique_ptr<uint8_t[]>& output) {
  Buffer buffer(InitialCompressCapacity(inputLength));
  int64_t produced = BZip2Encode(input, inputLength, blockSizeDigit, buffer.Data(), buffer.Capacity());
  if (produced == 0) {
    // Only data that packs very badly overflows the usual buffer.
    buffer.Resize(BZip2EncodeBound(inputLength), 0);
    produced = BZip2Encode(input, inputLength, blockSizeDigit, buffer.Data(), buffer.Capacity());
  }
  if (produced <= 0 || produced > kMaxLength) throw EBZCompressionError(0);
  buffer.Resize(produced, produced);
  output = buffer.Release();
  return static_cast<int32_t>(produced);
}

// Our own decoder: libbz2's costs about 1.7 times the CPU of the fastest
// decoders we measure against (bench/blocks, bench/archivers).
int32_t BZip2DecompressInto(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t expected,
                            KeptMemory* memory) {
  return BZip2Decode(input, inputLength, output, expected, memory);
}

// ---- PPMd ----

int32_t PpmdCompress(const uint8_t* input, int32_t inputLength, const TypeInfo& info,
                     std::unique_ptr<uint8_t[]>& output) {
  const int64_t capacity = static_cast<int64_t>(inputLength) + inputLength / 20 + 50;
  // Not zero-filled: the coder writes its output front to back and never
  // reads it, and only the bytes it produced are stored. Filling the buffer
  // cost about 7 % of packing text at order 3 (the fill and its page faults).
  Buffer buffer(capacity);
  const int32_t produced = PpmCompress(input, inputLength, buffer.Data(),
                                       static_cast<int32_t>(capacity), info.parameter, info.memoryMiB);
  if (produced <= 0 || produced > capacity) return 0;
  output = buffer.Release();
  return produced;
}

int32_t Compress(const uint8_t* input, int32_t inputLength, std::unique_ptr<uint8_t[]>& output,
                 uint8_t type) {
  const TypeInfo info = InfoOf(type);
  switch (info.method) {
    case Method::Stored: return CopyStored(input, inputLength, output);
    case Method::Zlib:
      if (info.packLevel > 0 && inputLength >= info.packFrom) return LibdeflateCompress(input, inputLength, info, output);
      return ZlibCompress(input, inputLength, info.parameter, output);
    case Method::BZip2: return BZip2Compress(input, inputLength, info.parameter, output);
    case Method::Ppmd: return PpmdCompress(input, inputLength, info, output);
    case Method::None: break;
  }
  return 0;
}

int32_t DecompressInto(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t expected,
                       uint8_t type, KeptMemory* memory = nullptr) {
  const TypeInfo info = InfoOf(type);
  int32_t produced = 0;
  switch (info.method) {
    case Method::Stored: produced = CopyStoredInto(input, inputLength, output, expected); break;
    case Method::Zlib: produced = ZlibInflateInto(input, inputLength, output, expected); break;
    case Method::BZip2: produced = BZip2DecompressInto(input, inputLength, output, expected, memory); break;
    case Method::Ppmd: produced = PpmDecompress(input, inputLength, output, expected); break;
    case Method::None: break;
  }
  return produced > 0 && produced <= expected ? produced : 0;
}

// Into a buffer of its own, no larger than the block can fill: deflate
// expands at most 1032-fold (a 258-byte match in two bits) and a stored block
// is its bytes, so a small block with a damaged record never sizes a huge
// buffer.
int32_t Decompress(const uint8_t* input, int32_t inputLength, int32_t expected,
                   std::unique_ptr<uint8_t[]>& output, uint8_t type) {
  const Method method = InfoOf(type).method;
  if (method == Method::None) return 0;
  int64_t room = expected;
  if (method == Method::Zlib) room = std::min<int64_t>(room, static_cast<int64_t>(inputLength) * 1032 + 1024);
  if (method == Method::Stored) room = std::min<int64_t>(room, inputLength);
  Buffer buffer(room);
  const int32_t produced = DecompressInto(input, inputLength, buffer.Data(), static_cast<int32_t>(room), type);
  if (produced == 0) return 0;
  if (produced < room) buffer.Resize(produced, produced);
  output = buffer.Release();
  return produced;
}

// What an exception met inside stands for: an allocation that could not be
// had, a block too large for its room, or (any error of a method library or
// a refused length) damage when decoding and a coder's refusal when packing.
BlockResult ResultOf(std::exception_ptr error, bool decoding) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return BlockResult::OutOfMemory;
  } catch (const TooSmall&) {
    return BlockResult::OutputTooSmall;
  } catch (...) {
  }
  return decoding ? BlockResult::Damaged : BlockResult::CoderFailed;
}

// Every failure ends here with nothing left over.
BlockResult Finish(BlockResult result, int32_t produced, std::unique_ptr<uint8_t[]>& output,
                   int32_t& outputLength) {
  if (result == BlockResult::Ok && produced > 0 && output) {
    outputLength = produced;
    return BlockResult::Ok;
  }
  output.reset();
  outputLength = 0;
  return result;
}

}  // namespace

int64_t InitialCompressCapacity(int64_t n) {
  return (n + n / 10 + 12 + 255) / 256 * 256;
}

BlockResult CompressBlock(const uint8_t* input, int32_t inputLength, std::unique_ptr<uint8_t[]>& output,
                          int32_t& outputLength, uint8_t type) {
  output.reset();
  outputLength = 0;
  if (InfoOf(type).method == Method::None) return BlockResult::UnknownMethod;
  if (input == nullptr || inputLength <= 0) return BlockResult::NoInput;
  int32_t produced = 0;
  BlockResult result = BlockResult::Ok;
  try {
    produced = Compress(input, inputLength, output, type);
    // The PPMd coder says only that it could not code the block.
    if (produced <= 0) result = BlockResult::CoderFailed;
  } catch (...) {
    result = ResultOf(std::current_exception(), false);
  }
  return Finish(result, produced, output, outputLength);
}

BlockResult DecompressBlock(const uint8_t* input, int32_t inputLength, std::unique_ptr<uint8_t[]>& output,
                            int32_t& outputLength, uint8_t type) {
  const int32_t expected = outputLength;
  output.reset();
  outputLength = 0;
  if (InfoOf(type).method == Method::None) return BlockResult::UnknownMethod;
  if (expected < 1 || input == nullptr || inputLength <= 0) return BlockResult::NoInput;
  int32_t produced = 0;
  BlockResult result = BlockResult::Ok;
  try {
    produced = Decompress(input, inputLength, expected, output, type);
    if (produced <= 0) result = BlockResult::Damaged;
  } catch (...) {
    result = ResultOf(std::current_exception(), true);
  }
  return Finish(result, produced, output, outputLength);
}

BlockResult DecompressBlockInto(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t expected,
                                int32_t& produced, uint8_t type, KeptMemory* memory) {
  produced = 0;
  if (InfoOf(type).method == Method::None) return BlockResult::UnknownMethod;
  if (expected < 1 || output == nullptr || input == nullptr || inputLength <= 0) return BlockResult::NoInput;
  try {
    produced = DecompressInto(input, inputLength, output, expected, type, memory);
  } catch (...) {
    return ResultOf(std::current_exception(), true);
  }
  return produced > 0 ? BlockResult::Ok : BlockResult::Damaged;
}

int32_t BlockSizeForType(uint8_t type) { return InfoOf(type).blockSize; }

}  // namespace pictavo
