#include "compression/block/BZip2Decoder.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>

#include "compression/block/BZip2Crc.h"
#include "compression/block/BZip2Format.h"
#include "compression/block/KeptMemory.h"

// Invariants: every value read from the stream is range-checked before it
// indexes a table or sizes a loop; the bit reader yields zeros past the end of
// the input and the position is checked against the end after every group of
// symbols and at the end of each block, so a truncated stream fails instead of
// decoding zeros; no output byte is written beyond capacity.
//
// Speed (measured on 1 MiB blocks of text and of photographs): symbols are
// decoded through a lookup table of the first kFastBits bits; the inverse
// rotation is one dependent load per byte through 32-bit links (next row in
// the high 24 bits, the byte in the low 8), walked as many pieces at once,
// because each walk is a chain of cache misses and independent chains
// overlap them; the CRC goes 8 bytes at a time. The memory for a stream is
// kept between calls by the caller, else per thread (not on Windows: see
// below).

namespace pictavo {

namespace {

using namespace bzip2;

constexpr int kFastBits = 10;

inline uint32_t LoadBE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

inline uint64_t LoadBE64(const uint8_t* p) {
  return static_cast<uint64_t>(LoadBE32(p)) << 32 | LoadBE32(p + 4);
}

// ---- bits ----

// The next bits sit at the top of a 64-bit word; past the end of the input
// the reader gives zeros and keeps counting, so Overrun() tells afterwards.
class BitReader {
public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // Leaves at least 56 bits in the word.
  void Refill() {
    if (pos_ + 8 <= size_) {
      // Whole bytes below the valid bits; the extra bits loaded beyond them
      // are the same input bits the next refill puts there again.
      bits_ |= LoadBE64(data_ + pos_) >> have_;
      pos_ += (63 - have_) >> 3;
      have_ |= 56;
      return;
    }
    while (have_ <= 56) {
      const uint64_t byte = pos_ < size_ ? data_[pos_] : 0;
      bits_ |= byte << (56 - have_);
      ++pos_;
      have_ += 8;
    }
  }
  uint32_t Peek(int n) const { return static_cast<uint32_t>(bits_ >> (64 - n)); }
  void Skip(int n) {
    bits_ <<= n;
    have_ -= static_cast<unsigned>(n);
  }
  // n in 1..32.
  uint32_t Read(int n) {
    if (have_ < static_cast<unsigned>(n)) Refill();
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  uint32_t ReadBit() { return Read(1); }
  unsigned Have() const { return have_; }
  // In 64 bits: a 32-bit size_t would overflow at 512 MiB of input.
  bool Overrun() const { return static_cast<uint64_t>(pos_) * 8 - have_ > static_cast<uint64_t>(size_) * 8; }

private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  uint64_t bits_ = 0;
  unsigned have_ = 0;
};

// ---- Huffman tables ----

// Canonical codes: shorter codes first, equal lengths in symbol order. Codes
// of up to kFastBits bits are looked up directly; longer ones are found by the
// left-justified upper bound of each length.
struct HuffmanTable {
  uint16_t fast[1 << kFastBits];  // symbol << 5 | length, 0 = longer or no code
  uint32_t limit[kMaxCodeLength + 1];  // codes of length <= L, as 20-bit values, are below limit[L]
  int32_t offset[kMaxCodeLength + 1];  // index in symbols of a code of length L = code + offset[L]
  uint16_t symbols[kMaxAlphabet];

  // False for an oversubscribed set of lengths (no prefix code has them); an
  // incomplete set is kept, and its missing codes fail when met.
  bool Build(const uint8_t* lengths, int alphabetSize) {
    int count[kMaxCodeLength + 2] = {};
    for (int s = 0; s < alphabetSize; ++s) ++count[lengths[s]];
    int start[kMaxCodeLength + 2] = {};
    for (int len = 1; len <= kMaxCodeLength; ++len) start[len + 1] = start[len] + count[len];
    int next[kMaxCodeLength + 2];
    std::memcpy(next, start, sizeof next);
    for (int s = 0; s < alphabetSize; ++s) symbols[next[lengths[s]]++] = static_cast<uint16_t>(s);

    std::memset(fast, 0, sizeof fast);
    uint32_t code = 0;
    for (int len = 1; len <= kMaxCodeLength; ++len) {
      const uint32_t first = code;
      code += static_cast<uint32_t>(count[len]);
      if (code > (1u << len)) return false;
      limit[len] = code << (kMaxCodeLength - len);
      offset[len] = start[len] - static_cast<int32_t>(first);
      if (len <= kFastBits) {
        const int spread = kFastBits - len;
        for (int k = 0; k < count[len]; ++k) {
          const auto entry = static_cast<uint16_t>(symbols[start[len] + k] << 5 | len);
          const uint32_t from = (first + static_cast<uint32_t>(k)) << spread;
          for (uint32_t e = from; e < from + (1u << spread); ++e) fast[e] = entry;
        }
      }
      code <<= 1;
    }
    return true;
  }

  // The next symbol, or -1 for bits that start no code. Needs 20 bits.
  int Decode(BitReader& in) const {
    const uint16_t entry = fast[in.Peek(kFastBits)];
    if (entry != 0) {
      in.Skip(entry & 31);
      return entry >> 5;
    }
    const uint32_t v = in.Peek(kMaxCodeLength);
    for (int len = kFastBits + 1; len <= kMaxCodeLength; ++len) {
      if (v < limit[len]) {
        in.Skip(len);
        return symbols[static_cast<int32_t>(v >> (kMaxCodeLength - len)) + offset[len]];
      }
    }
    return -1;
  }
};

// ---- memory kept between calls ----

// A block's column, links and the pieces of its walks take about 7 bytes per
// byte of the block (6.3 MiB at digit 9), and the walks read the links at
// scattered places: the memory is kept between calls (KeptMemory), by the
// caller or else per thread. Not per thread on Windows: the plug-in runs on
// its host's threads and may be unloaded while they live, so there memory
// that no caller keeps lives for one call.

// ---- the decoder ----

class Decoder {
public:
  Decoder(const uint8_t* input, size_t inputLength, uint8_t* output, size_t capacity, KeptMemory& scratch)
      : in_(input, inputLength), out_(output), capacity_(capacity), scratch_(scratch) {}

  int32_t Run() {
    if (in_.Read(24) != 0x425A68) return 0;  // "BZh"
    const uint32_t digit = in_.Read(8) - '0';
    if (digit < 1 || digit > 9) return 0;
    // A column longer than the output can hold fails anyway: of n bytes at
    // most n / 5 are run counts, so the block gives at least 4n / 5 bytes.
    // Bounding the column by the capacity keeps small streams from sizing
    // buffers for a whole block (the stored files are mostly small).
    blockMax_ = static_cast<uint32_t>(std::min<uint64_t>(digit * kBlockUnit, capacity_ + capacity_ / 4 + 8));
    if (!PlaceBuffers()) return 0;
    uint32_t combined = 0;
    for (;;) {
      const uint64_t magic = static_cast<uint64_t>(in_.Read(24)) << 24 | in_.Read(24);
      const uint32_t crc = in_.Read(32);
      if (magic == kEndMagic) {
        if (crc != combined || in_.Overrun()) return 0;
        return static_cast<int32_t>(produced_);
      }
      if (magic != kBlockMagic || !ReadBlock() || !Walk() || !Emit(crc)) return 0;
      combined = (combined << 1 | combined >> 31) ^ crc;
    }
  }

private:
  // Walks in flight at once: each is a chain of dependent loads that mostly
  // miss the cache, and independent chains overlap their misses.
  static constexpr int kWalkers = 16;
  static constexpr int kSteps = 2;  // steps a walk takes in a row

  // One walk's piece of the text, in a list of chunks (see Walk).
  struct Piece {
    uint32_t first, last, fill, next;  // first and last chunk, bytes in the last, the piece after it
  };

  // The buffers of one block, on 64-byte boundaries: the last column, which
  // the walk then replaces with the text before the run decoding; the
  // forward links; the chunks the walks write their pieces into, and the
  // books of chunks and pieces.
  bool PlaceBuffers() {
    const auto round = [](size_t bytes) { return (bytes + 63) & ~size_t{63}; };
    // With pieces kMinPieceShift apart and chunks half a piece apart, a block
    // of n rows fills at most 3n / 2^kMinPieceShift + 2 chunks and 1.5n
    // bytes of them plus one piece's worth (see Walk).
    maxChunks_ = 3 * (blockMax_ >> kMinPieceShift) + 8;
    maxPieces_ = (blockMax_ >> kMinPieceShift) + 2;
    poolBytes_ = static_cast<size_t>(blockMax_) + blockMax_ / 2 + (size_t{2} << kMaxPieceShift);
    const size_t textBytes = round(static_cast<size_t>(blockMax_) + 16);
    const size_t linkBytes = round(static_cast<size_t>(blockMax_) * 4);
    const size_t poolBytes = round(poolBytes_);
    const size_t chunkBytes = round(static_cast<size_t>(maxChunks_) * 4);
    const size_t pieceBytes = round(static_cast<size_t>(maxPieces_) * sizeof(Piece));
    uint8_t* at = scratch_.Get(textBytes + linkBytes + poolBytes + chunkBytes + pieceBytes);
    if (at == nullptr) return false;
    text_ = at;
    forward_ = reinterpret_cast<uint32_t*>(at += textBytes);
    pool_ = at += linkBytes;
    chunkNext_ = reinterpret_cast<uint32_t*>(at += poolBytes);
    pieces_ = reinterpret_cast<Piece*>(at += chunkBytes);
    return true;
  }

  // Reads one block's header, tables and symbols and builds its links.
  bool ReadBlock() {
    if (in_.ReadBit() != 0) return false;  // randomised blocks: no packer of ours makes them
    const uint32_t origPtr = in_.Read(24);
    if (!ReadAlphabet() || !ReadSelectors() || !ReadTables()) return false;
    const uint32_t n = ReadSymbols(text_);
    if (n == 0 || origPtr >= n || in_.Overrun()) return false;
    n_ = n;
    origPtr_ = origPtr;
    shift_ = std::clamp(static_cast<int>(std::bit_width(n)) - 1 - 6, kMinPieceShift, kMaxPieceShift);
    Link();
    return true;
  }

  static constexpr int kMinPieceShift = 6;
  // A link's row needs 20 bits (blocks are at most 900000 bytes), its byte 8.
  static constexpr uint32_t kStop = 0x80000000u;
  static constexpr uint32_t kRowMask = 0xFFFFF;
  static_assert(9 * kBlockUnit <= kRowMask + 1 && (kRowMask << 8 & kStop) == 0);
  static constexpr int kMaxPieceShift = 12;

  // The inverse rotation: from the original row the forward links give the
  // text byte by byte, one dependent load each. To have several chains of
  // loads in flight, walks also start at every row that is a multiple of
  // 2^shift, where the text position is not known: each walk stops on
  // reaching any start row and so gives one piece of the text, and the
  // pieces, each named by its start row, are put in order afterwards by
  // following from the original row's piece the start row where each ended.
  // The pieces go into chunks of half the spacing, taken as they fill.
  //
  // The links are a permutation whatever the column (every row is the target
  // of exactly one link), so every walk ends at the latest back at its own
  // start, and the walks together take at most n steps. A periodic block
  // (4 equal bytes and a count 0, repeated) has a cycle shorter than n
  // through the original row: the walk of n steps from it repeats that
  // cycle, and so does this text.
  bool Walk() {
    const uint32_t n = n_, origPtr = origPtr_;
    const int shift = shift_;
    const uint32_t chunk = 1u << (shift - 1);
    const uint32_t lastStart = (n - 1) >> shift;  // starts k << shift for k <= lastStart
    const uint32_t* const fwd = forward_;
    uint8_t* const pool = pool_;
    uint32_t chunks = 0;
    uint32_t nextStart = 0;

    struct Walker {
      uint32_t row, piece, chunk;
      uint8_t* out;
      uint8_t* end;
    };
    Walker walkers[kWalkers];
    int active = 0;

    // Piece 0 starts at the original row, piece k + 1 at row k << shift.
    const auto launch = [&](Walker& w, uint32_t row, uint32_t piece) {
      if (chunks >= maxChunks_ || static_cast<size_t>(chunks + 1) * chunk > poolBytes_) return false;
      w.row = row;
      w.piece = piece;
      w.chunk = chunks++;
      w.out = pool + static_cast<size_t>(w.chunk) * chunk;
      w.end = w.out + chunk;
      pieces_[piece].first = w.chunk;
      return true;
    };
    // The next start row not yet walked, false when none is left.
    const auto take = [&](uint32_t& row, uint32_t& piece) {
      for (; nextStart <= lastStart; ++nextStart) {
        if ((nextStart << shift) == origPtr) continue;
        row = nextStart << shift;
        piece = nextStart++ + 1;
        return true;
      }
      return false;
    };

    if (!launch(walkers[active++], origPtr, 0)) return false;
    for (uint32_t row, piece; active < kWalkers && take(row, piece);)
      if (!launch(walkers[active++], row, piece)) return false;

    while (active > 0) {
      for (int k = 0; k < active; ++k) {
        Walker& w = walkers[k];
        uint32_t x;
        if (w.end - w.out > kSteps) [[likely]] {
          // kSteps steps with the walk in registers; the other walks'
          // steps overlap these in the processor's window.
          uint32_t row = w.row;
          uint8_t* out = w.out;
          int s = 0;
          do {
            x = fwd[row];
            out[s] = static_cast<uint8_t>(x);
            row = (x >> 8) & kRowMask;
          } while (++s < kSteps && (x & kStop) == 0);
          w.row = row;
          w.out = out + s;
          if ((x & kStop) == 0) [[likely]]
            continue;
        } else {
          x = fwd[w.row];
          *w.out++ = static_cast<uint8_t>(x);
          w.row = (x >> 8) & kRowMask;
          if ((x & kStop) == 0 && w.out != w.end) continue;
        }
        if (x & kStop) {
          Piece& p = pieces_[w.piece];
          p.last = w.chunk;
          p.fill = static_cast<uint32_t>(w.out - (pool + static_cast<size_t>(w.chunk) * chunk));
          p.next = w.row == origPtr ? 0 : (w.row >> shift) + 1;
          uint32_t row, piece;
          if (take(row, piece)) {
            if (!launch(w, row, piece)) return false;
          } else {
            w = walkers[--active];
            --k;
          }
          continue;
        }
        if (chunks >= maxChunks_ || static_cast<size_t>(chunks + 1) * chunk > poolBytes_) return false;
        chunkNext_[w.chunk] = chunks;
        w.chunk = chunks++;
        w.out = pool + static_cast<size_t>(w.chunk) * chunk;
        w.end = w.out + chunk;
      }
    }

    // The pieces in order, from the original row's until one ends there.
    uint8_t* const text = text_;
    uint32_t at = 0, piece = 0;
    for (uint32_t hops = 0;; ++hops) {
      if (hops > lastStart + 1) return false;
      const Piece& p = pieces_[piece];
      for (uint32_t c = p.first; c != p.last; c = chunkNext_[c]) {
        if (chunk > n - at) return false;
        std::memcpy(text + at, pool + static_cast<size_t>(c) * chunk, chunk);
        at += chunk;
      }
      if (p.fill > n - at) return false;
      std::memcpy(text + at, pool + static_cast<size_t>(p.last) * chunk, p.fill);
      at += p.fill;
      piece = p.next;
      if (piece == 0) break;
    }
    for (uint32_t k = at; k < n; ++k) text[k] = text[k - at];
    return true;
  }

  // The final run decoding of a walked block into the output, and its CRC.
  bool Emit(uint32_t crc) {
    const size_t start = produced_;
    if (!UndoRuns(text_, n_)) return false;
    return ~BZip2CrcUpdate(0xFFFFFFFFu, out_ + start, produced_ - start) == crc;
  }

  // The used-byte map: the move-to-front list starts as the used bytes in order.
  bool ReadAlphabet() {
    const uint32_t ranges = in_.Read(16);
    used_ = 0;
    for (int r = 0; r < 16; ++r) {
      if ((ranges & (0x8000u >> r)) == 0) continue;
      const uint32_t bytes = in_.Read(16);
      for (int b = 0; b < 16; ++b)
        if (bytes & (0x8000u >> b)) mtf_[used_++] = static_cast<uint8_t>(r * 16 + b);
    }
    return used_ > 0;
  }

  bool ReadSelectors() {
    tables_ = static_cast<int>(in_.Read(3));
    selectorCount_ = in_.Read(15);
    if (tables_ < kMinTables || tables_ > kMaxTables || selectorCount_ == 0) return false;
    uint8_t order[kMaxTables] = {0, 1, 2, 3, 4, 5};
    for (uint32_t i = 0; i < selectorCount_; ++i) {
      int j = 0;
      while (in_.ReadBit() != 0)
        if (++j >= tables_) return false;
      const uint8_t t = order[j];
      for (; j > 0; --j) order[j] = order[j - 1];
      order[0] = t;
      selectors_[i] = t;
    }
    return !in_.Overrun();
  }

  bool ReadTables() {
    const int alphabet = used_ + 2;
    uint8_t lengths[kMaxAlphabet];
    for (int t = 0; t < tables_; ++t) {
      int len = static_cast<int>(in_.Read(5));
      for (int s = 0; s < alphabet; ++s) {
        for (;;) {
          if (len < 1 || len > kMaxCodeLength) return false;
          if (in_.ReadBit() == 0) break;
          len += in_.ReadBit() == 0 ? 1 : -1;
        }
        lengths[s] = static_cast<uint8_t>(len);
      }
      if (in_.Overrun() || !huffman_[t].Build(lengths, alphabet)) return false;
    }
    return true;
  }

  // Takes the byte at `position` (1..255) to the front of the list and
  // returns it. On text most positions are small: those up to 15 shift the
  // first 16 bytes as two words, with the bytes behind the taken one kept.
  uint8_t MoveToFront(int position) {
    static_assert(std::endian::native == std::endian::little, "the list's words are little-endian");
    uint8_t* const list = mtf_;
    const uint8_t b = list[position];
    if (position >= 16) {
      std::memmove(list + 1, list, static_cast<size_t>(position));
      list[0] = b;
      return b;
    }
    uint64_t w0, w1;
    std::memcpy(&w0, list, 8);
    std::memcpy(&w1, list + 8, 8);
    if (position < 8) {
      // Bytes 0..position of w0 take the shifted word, b comes in at byte 0.
      const uint64_t moved = ~uint64_t{0} >> (56 - 8 * position);
      w0 = ((w0 << 8 | b) & moved) | (w0 & ~moved);
    } else {
      const uint64_t moved = ~uint64_t{0} >> (56 - 8 * (position - 8));
      w1 = ((w1 << 8 | w0 >> 56) & moved) | (w1 & ~moved);
      w0 = w0 << 8 | b;
    }
    std::memcpy(list, &w0, 8);
    std::memcpy(list + 8, &w1, 8);
    return b;
  }

  // Decodes the symbols into `last` (the last column) and counts each byte.
  // Returns the column's length, or 0 on damage.
  uint32_t ReadSymbols(uint8_t* const last) {
    std::memset(counts_, 0, sizeof counts_);
    const int endOfBlock = used_ + 1;
    BitReader in = in_;  // a local copy stays in registers
    uint32_t n = 0, run = 0, runWeight = 1, selector = 0;
    int left = 0;
    const HuffmanTable* table = nullptr;
    for (;;) {
      if (left == 0) {
        if (selector >= selectorCount_ || in.Overrun()) return 0;
        table = &huffman_[selectors_[selector++]];
        left = kGroupSize;
      }
      --left;
      if (in.Have() < kMaxCodeLength) in.Refill();
      const int symbol = table->Decode(in);
      if (symbol < 0) return 0;
      if (symbol <= 1) {
        // Bijective base 2: RUNA adds the weight, RUNB twice the weight.
        run += runWeight << symbol;
        runWeight <<= 1;
        if (run > blockMax_) return 0;
        continue;
      }
      if (run != 0) {
        if (run > blockMax_ - n) return 0;
        const uint8_t b = mtf_[0];
        if (run <= 16) {
          // Most runs on text are a few bytes: two word stores beat a call.
          // The column has 16 bytes of room past its end for them.
          const uint64_t w = 0x0101010101010101u * b;
          std::memcpy(last + n, &w, 8);
          std::memcpy(last + n + 8, &w, 8);
        } else {
          std::memset(last + n, b, run);
        }
        counts_[b] += run;
        n += run;
        run = 0;
        runWeight = 1;
      }
      if (symbol == endOfBlock) break;
      if (n == blockMax_) return 0;
      const int position = symbol - 1;  // 1..used - 1
      const uint8_t b = MoveToFront(position);
      last[n++] = b;
      ++counts_[b];
    }
    in_ = in;
    return n;
  }

  // Builds, per row j of the first column, the link to the row of the
  // rotation one byte later, with the byte row j starts with; links to the
  // rows where walks start (see Walk) carry kStop.
  void Link() {
    const uint32_t n = n_, origPtr = origPtr_;
    uint32_t* const fwd = forward_;
    const uint8_t* const last = text_;
    uint32_t next[256];
    for (uint32_t b = 0, sum = 0; b < 256; ++b) {
      next[b] = sum;
      sum += counts_[b];
    }
    // Row j of the first column is byte b, the same occurrence as row i of
    // the last column: the rotation of row j starts one byte after row i's.
    const auto link = [&](uint32_t from, uint32_t to) {
      for (uint32_t i = from; i < to; ++i) {
        const uint8_t b = last[i];
        fwd[next[b]++] = i << 8 | b;
      }
    };
    const auto stop = [&](uint32_t i) {
      const uint8_t b = last[i];
      fwd[next[b]++] = kStop | i << 8 | b;
    };
    const uint32_t spacing = 1u << shift_;
    for (uint32_t from = 0; from < n; from += spacing) {
      const uint32_t to = std::min(n - from, spacing) + from;
      stop(from);
      if (origPtr > from && origPtr < to) {
        link(from + 1, origPtr);
        stop(origPtr);
        link(origPtr + 1, to);
      } else {
        link(from + 1, to);
      }
    }
  }

  // The final run decoding: after 4 equal bytes comes a count of more.
  bool UndoRuns(const uint8_t* const text, uint32_t n) {
    uint8_t* const out = out_;
    size_t o = produced_;
    const size_t room = capacity_;
    int same = 0, previous = -1;
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    for (uint32_t i = 0; i < n; ++i) {
      // Eight bytes in which no run reaches 4 (counting the equal bytes
      // just before them) hold no count: they go out as they are. Nearly
      // all of text and of a photograph goes this way.
      if (same != 4 && n - i >= 8 && room - o >= 8) {
        uint64_t x;
        std::memcpy(&x, text + i, 8);
        const uint64_t before = previous >= 0 ? static_cast<uint64_t>(previous) : (x & 255) ^ 1;
        const uint64_t d = x ^ (x << 8 | before);
        // Bit 7 of byte k: byte k equals the byte before it.
        const uint64_t equal = ~(((d & kLow7) + kLow7) | d | kLow7);
        const uint64_t back1 = same >= 2 ? 0x80 : 0;  // the byte before equals its own predecessor
        const uint64_t back2 = same >= 3 ? 0x80 : 0;
        const uint64_t fourth = equal & (equal << 8 | back1) & (equal << 16 | back1 << 8 | back2);
        if (fourth == 0) {
          std::memcpy(out + o, &x, 8);
          o += 8;
          i += 7;
          const auto last1 = static_cast<int>(equal >> 63), last2 = static_cast<int>(equal >> 55) & 1;
          same = 1 + last1 + (last1 & last2);
          previous = static_cast<int>(x >> 56);
          continue;
        }
      }
      const uint8_t b = text[i];
      if (same == 4) {
        if (b > room - o) return false;
        std::memset(out + o, previous, b);
        o += b;
        same = 0;
        previous = -1;
        continue;
      }
      if (o == room) return false;
      out[o++] = b;
      if (b == previous) {
        ++same;
      } else {
        same = 1;
        previous = b;
      }
    }
    produced_ = o;
    return true;
  }

  BitReader in_;
  uint8_t* const out_;
  const size_t capacity_;
  KeptMemory& scratch_;
  size_t produced_ = 0;
  uint32_t blockMax_ = 0;  // the longest last column a block may have
  int used_ = 0;
  int tables_ = 0;
  uint32_t selectorCount_ = 0;
  uint8_t mtf_[256] = {};  // the first used_ bytes are the list
  uint32_t counts_[256] = {};
  uint8_t selectors_[1 << 15];  // only the first selectorCount_ are read, after they are written
  HuffmanTable huffman_[kMaxTables];
  uint8_t* text_ = nullptr;  // blockMax_ bytes and 16 of room
  uint32_t* forward_ = nullptr;  // blockMax_ links
  uint8_t* pool_ = nullptr;  // poolBytes_
  uint32_t* chunkNext_ = nullptr;  // maxChunks_
  Piece* pieces_ = nullptr;  // maxPieces_
  size_t poolBytes_ = 0;
  uint32_t maxChunks_ = 0, maxPieces_ = 0;
  uint32_t n_ = 0, origPtr_ = 0;
  int shift_ = 0;  // walks start at the original row and every 2^shift_-th
};

}  // namespace

int32_t BZip2Decode(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t capacity,
                    KeptMemory* memory) {
  if (input == nullptr || inputLength <= 0 || output == nullptr || capacity <= 0) return 0;
#if defined(_WIN32)
  KeptMemory forTheCall;
  KeptMemory& scratch = memory != nullptr ? *memory : forTheCall;
#else
  thread_local KeptMemory forTheThread;
  KeptMemory& scratch = memory != nullptr ? *memory : forTheThread;
#endif
  auto decoder = std::make_unique<Decoder>(input, static_cast<size_t>(inputLength), output,
                                           static_cast<size_t>(capacity), scratch);
  return decoder->Run();
}

}  // namespace pictavo
