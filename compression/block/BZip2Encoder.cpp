#include "compression/block/BZip2Encoder.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "compression/block/BZip2Crc.h"
#include "compression/block/BZip2Format.h"
#include "compression/block/KeptMemory.h"

// Speed, measured on 1 MiB blocks of text and of photographs (bench/blocks):
//
// - The rotations are put in buckets by their first two bytes (one counting
//   pass). The rotations that start with byte c, once sorted, give the order
//   of every bucket (x, c) in one scan, so only about half of the buckets
//   are sorted by their bytes.
// - A bucket is sorted by its next byte, counted and scattered, while groups
//   are large; then by eight bytes at a time: each rotation's next eight
//   bytes are read once into an entry, the entries sorted three-way (equal
//   keys cost one pass) and each run of equal keys sorted again eight bytes
//   on. Groups of up to 16 rotations are sorted by direct comparison. On
//   photographs nearly every bucket is such a small group.
// - Rotations still equal after kSortDepth bytes (long repeats, periodic
//   blocks) are finished by prefix doubling over the rotations' ranks: each
//   round sorts the unfinished groups by the rank of the rotation h bytes on
//   and doubles h, so the worst case is O(n log n) however repetitive the
//   block; groups whose keys are all equal are passed over without sorting.
// - Move-to-front finds a byte 16 list places at a time and shifts the list
//   16 bytes at a time in the same pass (SSE2); on photographs the average
//   place is about 128.
// - Huffman tables are chosen per group of 50 symbols by summing the code
//   lengths of all tables at once, four tables in the 16-bit lanes of a word.
//
// The working memory is kept per thread between calls (KeptMemory): fresh
// memory costs a page fault per 4 KiB. Not per thread on Windows, where the
// plug-in runs on its host's threads and may be unloaded while they live.

namespace pictavo {

namespace {

using namespace bzip2;

// A block stays this many bytes under digit * 100000: room for the run step's
// last 5 bytes with a margin, as the reader's limit is exact.
constexpr uint32_t kBlockMargin = 19;
// Code lengths up to 17 (the format allows 20): every reader takes them.
constexpr int kLongestCode = 17;
static_assert(kLongestCode <= kMaxCodeLength);
constexpr int kRefinePasses = 4;
// Blocks of fewer symbols refine two starts of tables (see CodeSymbols).
constexpr uint32_t kBothStartsBelow = 60000;

// Rotations equal in their first kSortDepth bytes go to prefix doubling.
constexpr uint32_t kSortDepth = 128;
// The block's bytes are followed by this many of its start, so that reading
// up to kSortDepth + 8 bytes of any rotation needs no wrap test.
constexpr uint32_t kPad = kSortDepth + 16;
constexpr uint32_t kSmallGroup = 16;
// Groups of at least this many rotations are split by one byte at a time.
constexpr uint32_t kRadixGroup = 128;

static_assert(std::endian::native == std::endian::little, "words are loaded little-endian and swapped");

inline uint64_t LoadBE64(const uint8_t* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_bswap64(x);
#else
  x = (x & 0x00000000FFFFFFFFull) << 32 | (x & 0xFFFFFFFF00000000ull) >> 32;
  x = (x & 0x0000FFFF0000FFFFull) << 16 | (x & 0xFFFF0000FFFF0000ull) >> 16;
  return (x & 0x00FF00FF00FF00FFull) << 8 | (x & 0xFF00FF00FF00FF00ull) >> 8;
#endif
}

// ---- sorting entries: a rotation's start and 8 of its bytes, or its rank ----

struct Entry {
  uint64_t key;
  uint32_t at;
  uint32_t unused;
};

void InsertionSortEntries(Entry* a, size_t n) {
  for (size_t i = 1; i < n; ++i) {
    const Entry v = a[i];
    size_t j = i;
    for (; j > 0 && a[j - 1].key > v.key; --j) a[j] = a[j - 1];
    a[j] = v;
  }
}

// Three-way quicksort by key: runs of equal keys (common in text, the rule in
// periodic blocks) are set aside in one pass. Past `budget` levels the
// library's sort, O(n log n) in the worst case, takes over.
void SortEntries(Entry* a, size_t n, int budget) {
  while (n > 16) {
    if (budget-- <= 0) {
      std::sort(a, a + n, [](const Entry& x, const Entry& y) { return x.key < y.key; });
      return;
    }
    // Samples inside the range: the ends of nearly ordered keys (ranks in
    // the doubling rounds) are their extremes.
    const uint64_t x = a[n / 4].key, y = a[n / 2].key, z = a[n - 1 - n / 4].key;
    const uint64_t pivot = std::max(std::min(x, y), std::min(std::max(x, y), z));
    size_t lt = 0, i = 0, gt = n;
    while (i < gt) {
      const uint64_t v = a[i].key;
      if (v < pivot) {
        std::swap(a[lt++], a[i++]);
      } else if (v > pivot) {
        std::swap(a[i], a[--gt]);
      } else {
        ++i;
      }
    }
    if (lt < n - gt) {
      SortEntries(a, lt, budget);
      a += gt;
      n -= gt;
    } else {
      SortEntries(a + gt, n - gt, budget);
      n = lt;
    }
  }
  InsertionSortEntries(a, n);
}

int SortBudget(size_t n) { return 2 * static_cast<int>(std::bit_width(n)) + 4; }

// ---- the sort of the block's rotations ----

class RotationSorter {
public:
  // text: the block's n bytes followed by kPad bytes that continue its
  // rotation.
  RotationSorter(const uint8_t* text, uint32_t n, uint32_t* sa, uint32_t* rank, uint32_t* buckets)
      : text_(text), n_(n), sa_(sa), rank_(rank), buckets_(buckets) {}

  // Fills sa with the rotations' starts in sorted order. False when the
  // keys' memory cannot be had.
  bool Sort(KeptMemory& keyMemory) {
    const uint32_t n = n_;
    uint32_t* const start = buckets_;  // 65537 entries
    std::memset(start, 0, sizeof(uint32_t) * 65537);
    uint32_t pair = text_[0];
    for (uint32_t i = 0; i < n; ++i) {
      pair = (pair << 8 | text_[i + 1]) & 0xFFFF;
      ++start[pair + 1];
    }
    uint32_t largest = 0;
    for (uint32_t b = 1; b <= 65536; ++b) {
      largest = std::max(largest, start[b]);
      start[b] += start[b - 1];
    }
    // start[b] is now where bucket b begins; rank_ serves as the fill marks.
    uint32_t* const fill = rank_;
    std::memcpy(fill, start, sizeof(uint32_t) * 65536);
    pair = text_[0];
    for (uint32_t i = 0; i < n; ++i) {
      pair = (pair << 8 | text_[i + 1]) & 0xFFFF;
      sa_[fill[pair]++] = i;
    }
    entries_ = reinterpret_cast<Entry*>(keyMemory.Get(sizeof(Entry) * std::max<uint32_t>(largest, 1)));
    if (entries_ == nullptr) return false;

    // The rotations that start with byte c, once sorted, give the order of
    // every bucket (x, c): rotation i - 1 of bucket (x, c) stands where
    // rotation i stands among those starting with c. So a bucket is sorted
    // only when the rotations of its second byte are not yet in place, which
    // leaves about half of them; the first bytes go from the fewest
    // rotations to the most. A group left to the doubling gives a group of
    // bucket (x, c), one byte longer, also left to the doubling.
    std::vector<uint8_t> done(65536, 0);
    uint16_t firsts[256];
    for (int c = 0; c < 256; ++c) firsts[c] = static_cast<uint16_t>(c);
    const auto rotationsOf = [&](int c) { return start[(c + 1) << 8] - start[c << 8]; };
    std::sort(firsts, firsts + 256, [&](uint16_t x, uint16_t y) { return rotationsOf(x) < rotationsOf(y); });
    uint32_t put[256], groupFrom[256];
    uint32_t seen[256] = {};
    uint8_t touched[256];
    uint32_t stamp = 0;
    for (const uint16_t c : firsts) {
      for (uint32_t b = c << 8; b < (c + 1u) << 8; ++b) {
        if (done[b]) continue;
        const uint32_t size = start[b + 1] - start[b];
        if (size >= 2) SortGroup(sa_ + start[b], size, 2, entries_);
        done[b] = 1;
      }
      if (rotationsOf(c) == 0) continue;
      std::vector<Group>& groups = deferred_[c];
      std::sort(groups.begin(), groups.end(), [](const Group& x, const Group& y) { return x.start < y.start; });
      for (uint32_t x = 0; x < 256; ++x) put[x] = start[x << 8 | c];
      const auto copy = [&](uint32_t from, uint32_t to) {
        for (uint32_t row = from; row < to; ++row) {
          const uint32_t at = sa_[row];
          const uint32_t before = at == 0 ? n - 1 : at - 1;
          const uint8_t x = text_[before];
          if (x != c && !done[x << 8 | c]) sa_[put[x]++] = before;
        }
      };
      uint32_t row = start[c << 8];
      for (const Group& g : groups) {
        copy(row, g.start);
        // The group's rotations land together in each bucket (x, c).
        ++stamp;
        int count = 0;
        for (uint32_t r = g.start; r < g.start + g.size; ++r) {
          const uint32_t at = sa_[r];
          const uint32_t before = at == 0 ? n - 1 : at - 1;
          const uint8_t x = text_[before];
          if (x == c || done[x << 8 | c]) continue;
          if (seen[x] != stamp) {
            seen[x] = stamp;
            groupFrom[x] = put[x];
            touched[count++] = x;
          }
          sa_[put[x]++] = before;
        }
        for (int k = 0; k < count; ++k) {
          const uint8_t x = touched[k];
          if (put[x] - groupFrom[x] >= 2) deferred_[x].push_back({groupFrom[x], put[x] - groupFrom[x]});
        }
        row = g.start + g.size;
      }
      copy(row, start[(c + 1) << 8]);
      for (uint32_t x = 0; x < 256; ++x) done[x << 8 | c] = 1;
    }
    Double();
    return true;
  }

private:
  struct Group {
    uint32_t start, size;
  };

  uint64_t Word(uint32_t at, uint32_t depth) const { return LoadBE64(text_ + at + depth); }

  // Orders two rotations known equal in their first `depth` bytes; 0 when
  // they are equal up to kSortDepth.
  int Compare(uint32_t a, uint32_t b, uint32_t depth) const {
    for (; depth < kSortDepth; depth += 8) {
      const uint64_t x = Word(a, depth), y = Word(b, depth);
      if (x != y) return x < y ? -1 : 1;
    }
    return 0;
  }

  void Defer(const uint32_t* a, uint32_t size) {
    deferred_[text_[a[0]]].push_back({static_cast<uint32_t>(a - sa_), size});
  }

  void SmallSort(uint32_t* a, uint32_t size, uint32_t depth) {
    for (uint32_t i = 1; i < size; ++i) {
      const uint32_t v = a[i];
      uint32_t j = i;
      for (; j > 0 && Compare(a[j - 1], v, depth) > 0; --j) a[j] = a[j - 1];
      a[j] = v;
    }
    for (uint32_t i = 0; i + 1 < size;) {
      uint32_t j = i + 1;
      while (j < size && Compare(a[j - 1], a[j], depth) == 0) ++j;
      if (j - i >= 2) Defer(a + i, j - i);
      i = j;
    }
  }

  // Sorts a group of rotations equal in their first `depth` bytes. e: room
  // for the group's entries; a run of equal keys is sorted further in the
  // run's part of it, so the entries after the run stay as they were.
  void SortGroup(uint32_t* a, uint32_t size, uint32_t depth, Entry* e) {
    bool radixFailed = false;
    for (;;) {
      if (size <= kSmallGroup) return SmallSort(a, size, depth);
      if (depth >= kSortDepth) return Defer(a, size);
      if (size >= kRadixGroup && !radixFailed) {
        // By the next byte alone, counted and scattered: no comparisons to
        // mispredict. The bytes and the scattered starts lie in e.
        uint8_t* const bytes = reinterpret_cast<uint8_t*>(e);
        uint32_t* const moved = reinterpret_cast<uint32_t*>(bytes + ((size + 15) & ~15u));
        // One array per level (the recursion may go kSortDepth levels
        // deep): the counts, then where each byte's rotations go, then
        // where they end.
        uint32_t put[256] = {};
        for (uint32_t i = 0; i < size; ++i) {
          const uint8_t b = text_[a[i] + depth];
          bytes[i] = b;
          ++put[b];
        }
        if (put[bytes[0]] == size) {
          // A long common prefix: on eight bytes at a time.
          radixFailed = true;
          continue;
        }
        for (uint32_t b = 0, sum = 0; b < 256; ++b) {
          const uint32_t count = put[b];
          put[b] = sum;
          sum += count;
        }
        for (uint32_t i = 0; i < size; ++i) moved[put[bytes[i]]++] = a[i];
        std::memcpy(a, moved, sizeof(uint32_t) * size);
        for (uint32_t b = 0, from = 0; b < 256; from = put[b++])
          if (put[b] - from >= 2) SortGroup(a + from, put[b] - from, depth + 1, e + from);
        return;
      }
      for (uint32_t i = 0; i < size; ++i) e[i] = {Word(a[i], depth), a[i], 0};
      uint32_t i = 1;
      while (i < size && e[i].key == e[0].key) ++i;
      if (i == size) {  // all the same eight bytes: on to the next eight
        depth += 8;
        continue;
      }
      SortEntries(e, size, SortBudget(size));
      for (uint32_t j = 0; j < size; ++j) a[j] = e[j].at;
      for (uint32_t from = 0; from < size;) {
        uint32_t to = from + 1;
        while (to < size && e[to].key == e[from].key) ++to;
        if (to - from >= 2) SortGroup(a + from, to - from, depth + 8, e + from);
        from = to;
      }
      return;
    }
  }

  // Prefix doubling (Larsson and Sadakane's scheme, on rotations): every
  // rotation's rank is its row if it is in place, else the last row of its
  // group; a group equal in h bytes is sorted by the ranks of the rotations h
  // bytes on, which orders it by 2h bytes. Ranks are updated as groups split,
  // which only refines them.
  void Double() {
    std::vector<Group> groups, next;
    for (const std::vector<Group>& some : deferred_) groups.insert(groups.end(), some.begin(), some.end());
    if (groups.empty()) return;
    const uint32_t n = n_;
    uint32_t* const rank = rank_;
    for (uint32_t row = 0; row < n; ++row) rank[sa_[row]] = row;
    for (const Group& g : groups)
      for (uint32_t row = g.start; row < g.start + g.size; ++row) rank[sa_[row]] = g.start + g.size - 1;
    // Rotations equal in n bytes are the same: their order does not matter.
    for (uint64_t h = kSortDepth; !groups.empty() && h < n; h *= 2) {
      next.clear();
      for (const Group& g : groups) {
        uint32_t* const a = sa_ + g.start;
        Entry* const e = entries_;
        for (uint32_t i = 0; i < g.size; ++i) {
          uint32_t at = a[i] + static_cast<uint32_t>(h);
          if (at >= n) at -= n;
          e[i] = {rank[at], a[i], 0};
        }
        uint32_t i = 1;
        while (i < g.size && e[i].key == e[0].key) ++i;
        if (i == g.size) {
          next.push_back(g);
          continue;
        }
        // On periodic blocks the ranks often come in order already.
        if (!std::is_sorted(e, e + g.size, [](const Entry& x, const Entry& y) { return x.key < y.key; }))
          SortEntries(e, g.size, SortBudget(g.size));
        for (uint32_t from = 0; from < g.size;) {
          uint32_t to = from + 1;
          while (to < g.size && e[to].key == e[from].key) ++to;
          const uint32_t last = g.start + to - 1;
          for (uint32_t j = from; j < to; ++j) {
            a[j] = e[j].at;
            rank[e[j].at] = last;
          }
          if (to - from >= 2) next.push_back({g.start + from, to - from});
          from = to;
        }
      }
      std::swap(groups, next);
    }
  }

  const uint8_t* const text_;
  const uint32_t n_;
  uint32_t* const sa_;
  uint32_t* const rank_;  // n entries
  uint32_t* const buckets_;
  Entry* entries_ = nullptr;
  std::vector<Group> deferred_[256];  // by first byte
};

// ---- bits ----

class BitWriter {
public:
  BitWriter(uint8_t* out, size_t capacity) : out_(out), capacity_(capacity) {}

  // n in 1..32; v below 2^n.
  void Put(int n, uint32_t v) {
    acc_ = acc_ << n | v;
    bits_ += n;
    if (bits_ >= 32) {
      bits_ -= 32;
      const auto word = static_cast<uint32_t>(acc_ >> bits_);
      if (capacity_ - pos_ >= 4) [[likely]] {
        out_[pos_] = static_cast<uint8_t>(word >> 24);
        out_[pos_ + 1] = static_cast<uint8_t>(word >> 16);
        out_[pos_ + 2] = static_cast<uint8_t>(word >> 8);
        out_[pos_ + 3] = static_cast<uint8_t>(word);
        pos_ += 4;
      } else {
        overflow_ = true;
      }
    }
  }
  // Pads with zero bits to a byte; returns the bytes written, 0 on overflow.
  size_t Finish() {
    while (bits_ > 0) {
      const int take = std::min(bits_, 8);
      const auto byte = static_cast<uint8_t>((acc_ >> (bits_ - take)) << (8 - take));
      bits_ -= take;
      if (pos_ == capacity_) return 0;
      out_[pos_++] = byte;
    }
    return overflow_ ? 0 : pos_;
  }
  bool Overflow() const { return overflow_; }

private:
  uint8_t* const out_;
  const size_t capacity_;
  size_t pos_ = 0;
  uint64_t acc_ = 0;
  int bits_ = 0;
  bool overflow_ = false;
};

// ---- Huffman code lengths ----

// Code lengths of at most kLongestCode for the frequencies. Symbols that do
// not occur still need a code; they weigh less than any that occurs. When the
// tree is too deep the weights are flattened and the tree built again.
void BuildLengths(const uint32_t* freq, int alphabet, uint8_t* lengths) {
  uint32_t weight[kMaxAlphabet];
  for (int s = 0; s < alphabet; ++s) weight[s] = std::max<uint32_t>(freq[s], 1);
  if (alphabet < 2) return;
  for (;;) {
    // Leaves sorted by weight; internal nodes come out in order of weight,
    // so two queues give the two lightest at each step.
    uint16_t order[kMaxAlphabet];
    for (int s = 0; s < alphabet; ++s) order[s] = static_cast<uint16_t>(s);
    std::sort(order, order + alphabet, [&](uint16_t x, uint16_t y) { return weight[x] < weight[y]; });
    uint32_t nodeWeight[2 * kMaxAlphabet];
    uint16_t parent[2 * kMaxAlphabet];
    for (int i = 0; i < alphabet; ++i) nodeWeight[i] = weight[order[i]];
    int leaf = 0, inner = alphabet, made = alphabet;
    const auto lightest = [&]() {
      if (leaf < alphabet && (inner == made || nodeWeight[leaf] <= nodeWeight[inner])) return leaf++;
      return inner++;
    };
    while (made < 2 * alphabet - 1) {
      const int x = lightest(), y = lightest();
      nodeWeight[made] = nodeWeight[x] + nodeWeight[y];
      parent[x] = parent[y] = static_cast<uint16_t>(made);
      ++made;
    }
    uint8_t depth[2 * kMaxAlphabet];
    depth[made - 1] = 0;
    int deepest = 0;
    for (int node = made - 2; node >= 0; --node) {
      depth[node] = static_cast<uint8_t>(depth[parent[node]] + 1);
      if (node < alphabet) deepest = std::max<int>(deepest, depth[node]);
    }
    if (deepest <= kLongestCode) {
      for (int i = 0; i < alphabet; ++i) lengths[order[i]] = depth[i];
      return;
    }
    for (int s = 0; s < alphabet; ++s) weight[s] = weight[s] / 2 + 1;
  }
}

// ---- the encoder ----

class Encoder {
public:
  Encoder(uint8_t* output, size_t capacity) : out_(output, capacity) {}

  size_t Run(const uint8_t* input, size_t length, int digit, KeptMemory& memory, KeptMemory& keyMemory) {
    const uint32_t blockMax = static_cast<uint32_t>(digit) * kBlockUnit - kBlockMargin;
    // A block holds at most 5 bytes for every 4 it takes: small inputs need
    // no room for a whole block.
    const auto room = static_cast<uint32_t>(std::min<size_t>(blockMax, length + length / 4 + 8));
    if (!PlaceBuffers(room, memory)) return 0;
    out_.Put(24, 0x425A68);  // "BZh"
    out_.Put(8, static_cast<uint32_t>('0' + digit));
    uint32_t combined = 0;
    for (size_t at = 0; at < length && !out_.Overflow();) {
      const size_t taken = FillBlock(input + at, length - at, blockMax);
      const uint32_t crc = ~BZip2CrcUpdate(0xFFFFFFFFu, input + at, taken);
      if (!EncodeBlock(crc, keyMemory)) return 0;
      combined = (combined << 1 | combined >> 31) ^ crc;
      at += taken;
    }
    out_.Put(24, static_cast<uint32_t>(kEndMagic >> 24));
    out_.Put(24, static_cast<uint32_t>(kEndMagic & 0xFFFFFF));
    out_.Put(32, combined);
    return out_.Finish();
  }

private:
  // text (block + kPad), the sorted rows and the symbols in one region,
  // the ranks and then the last column in another, the bucket starts.
  // The ranks' memory also holds the 65536 buckets' fill marks.
  bool PlaceBuffers(uint32_t blockBytes, KeptMemory& memory) {
    const auto round = [](size_t bytes) { return (bytes + 63) & ~size_t{63}; };
    const size_t textBytes = round(blockBytes + kPad + 8);
    const size_t rowBytes = round(sizeof(uint32_t) * std::max<uint32_t>(blockBytes + 2, 65536));
    const size_t bucketBytes = round(sizeof(uint32_t) * 65537);
    uint8_t* const base = memory.Get(textBytes + 2 * rowBytes + bucketBytes);
    if (base == nullptr) return false;
    text_ = base;
    rows_ = reinterpret_cast<uint32_t*>(base + textBytes);
    rank_ = reinterpret_cast<uint32_t*>(base + textBytes + rowBytes);
    buckets_ = reinterpret_cast<uint32_t*>(base + textBytes + 2 * rowBytes);
    return true;
  }

  // The run step: runs of 4 to 255 equal bytes become 4 bytes and a count of
  // the rest. A run is only begun with room for its 5 bytes, so the block
  // ends on a whole run. Returns the input bytes taken.
  size_t FillBlock(const uint8_t* in, size_t length, uint32_t blockMax) {
    uint8_t* const block = text_;
    size_t i = 0;
    uint32_t o = 0;
    while (i < length && o + 5 <= blockMax) {
      const uint8_t b = in[i];
      if (i + 1 < length && in[i + 1] != b) {
        block[o++] = b;
        ++i;
        continue;
      }
      const size_t most = std::min<size_t>(255, length - i);
      size_t run = 1;
      while (run < most && in[i + run] == b) ++run;
      if (run >= 4) {
        std::memset(block + o, b, 4);
        block[o + 4] = static_cast<uint8_t>(run - 4);
        o += 5;
      } else {
        for (size_t r = 0; r < run; ++r) block[o++] = b;
      }
      i += run;
    }
    n_ = o;
    for (uint32_t k = 0; k < kPad + 8; ++k) block[o + k] = block[k % o];
    return i;
  }

  bool EncodeBlock(uint32_t crc, KeptMemory& keyMemory) {
    const uint32_t n = n_;
    RotationSorter sorter(text_, n, rows_, rank_, buckets_);
    if (!sorter.Sort(keyMemory)) return false;

    // The last column (into the ranks' memory) and the bytes used.
    uint8_t* const last = reinterpret_cast<uint8_t*>(rank_);
    bool used[256] = {};
    uint32_t origPtr = 0;
    for (uint32_t row = 0; row < n; ++row) {
      const uint32_t at = rows_[row];
      if (at == 0) origPtr = row;
      const uint8_t b = text_[at == 0 ? n - 1 : at - 1];
      last[row] = b;
    }
    for (uint32_t i = 0; i < n; ++i) used[text_[i]] = true;
    uint8_t index[256];
    int usedCount = 0;
    for (int b = 0; b < 256; ++b)
      if (used[b]) index[b] = static_cast<uint8_t>(usedCount++);

    // The symbols go where the rows were.
    uint16_t* const symbols = reinterpret_cast<uint16_t*>(rows_);
    uint32_t freq[kMaxAlphabet] = {};
    const uint32_t count = MoveToFront(last, n, index, usedCount, symbols, freq);
    const int alphabet = usedCount + 2;

    out_.Put(24, static_cast<uint32_t>(kBlockMagic >> 24));
    out_.Put(24, static_cast<uint32_t>(kBlockMagic & 0xFFFFFF));
    out_.Put(32, crc);
    out_.Put(1, 0);
    out_.Put(24, origPtr);
    uint32_t ranges = 0;
    for (int r = 0; r < 16; ++r)
      for (int b = 0; b < 16; ++b)
        if (used[r * 16 + b]) ranges |= 0x8000u >> r;
    out_.Put(16, ranges);
    for (int r = 0; r < 16; ++r) {
      if ((ranges & (0x8000u >> r)) == 0) continue;
      uint32_t bits = 0;
      for (int b = 0; b < 16; ++b)
        if (used[r * 16 + b]) bits |= 0x8000u >> b;
      out_.Put(16, bits);
    }
    CodeSymbols(symbols, count, freq, alphabet);
    return !out_.Overflow();
  }

  // Move-to-front over the list of used bytes (as their indices), zero runs
  // as bijective base-2 digits RUNA (1) and RUNB (2). Returns the symbols
  // written, end of block included.
  static uint32_t MoveToFront(const uint8_t* last, uint32_t n, const uint8_t* index, int usedCount, uint16_t* out,
                              uint32_t* freq) {
    alignas(16) uint8_t list[256];
    for (int i = 0; i < 256; ++i) list[i] = static_cast<uint8_t>(i);
    uint32_t m = 0, zeros = 0;
    const auto flushZeros = [&]() {
      // zeros - 1 in base 2 with digits 1 and 2, least significant first.
      uint32_t z = zeros - 1;
      for (;;) {
        const uint16_t s = static_cast<uint16_t>(z & 1);
        out[m++] = s;
        ++freq[s];
        if (z < 2) break;
        z = (z - 2) >> 1;
      }
      zeros = 0;
    };
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t b = index[last[i]];
      if (list[0] == b) {
        ++zeros;
        continue;
      }
      if (zeros != 0) flushZeros();
      uint32_t position;
#if defined(__SSE2__)
      // One pass from the front: every chunk before b's is shifted one
      // place, the last byte of the chunk before coming in at its front (b
      // at the very front); in b's chunk only the places up to b move. One
      // loop exit to mispredict, and only aligned loads of whole stored
      // chunks.
      const __m128i want = _mm_set1_epi8(static_cast<char>(b));
      __m128i carry = _mm_cvtsi32_si128(b);
      uint32_t chunk = 0;
      for (;; chunk += 16) {
        __m128i* const at = reinterpret_cast<__m128i*>(list + chunk);
        const __m128i v = _mm_load_si128(at);
        const __m128i shifted = _mm_or_si128(_mm_slli_si128(v, 1), carry);
        const auto hits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want)));
        if (hits != 0) {
          const auto place = static_cast<uint32_t>(std::countr_zero(hits));
          const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
          const __m128i upTo = _mm_cmplt_epi8(lanes, _mm_set1_epi8(static_cast<char>(place + 1)));
          _mm_store_si128(at, _mm_or_si128(_mm_and_si128(upTo, shifted), _mm_andnot_si128(upTo, v)));
          position = chunk + place;
          break;
        }
        _mm_store_si128(at, shifted);
        carry = _mm_srli_si128(v, 15);
      }
#else
      position = 1;
      while (list[position] != b) ++position;
      std::memmove(list + 1, list, position);
      list[0] = b;
#endif
      const auto s = static_cast<uint16_t>(position + 1);
      out[m++] = s;
      ++freq[s];
    }
    if (zeros != 0) flushZeros();
    const auto end = static_cast<uint16_t>(usedCount + 1);
    out[m++] = end;
    ++freq[end];
    return m;
  }

  // The tables and each group's table, and what they cost in bits.
  struct Choice {
    uint8_t lengths[kMaxTables][kMaxAlphabet];
    uint8_t* selectors;
    uint64_t bits;
  };

  // Refines the tables from `choice.lengths` over kRefinePasses passes: each
  // group takes the table that codes it in the fewest bits, its selector
  // included, and each table is rebuilt from the groups that took it. The
  // last pass only chooses among the final tables.
  static void Refine(const uint16_t* symbols, uint32_t count, int alphabet, int tables, Choice& choice) {
    const uint32_t groups = (count + kGroupSize - 1) / kGroupSize;
    uint8_t (*const lengths)[kMaxAlphabet] = choice.lengths;
    uint32_t tableFreq[kMaxTables][kMaxAlphabet];
    for (int pass = 0; pass <= kRefinePasses; ++pass) {
      // Lengths of tables 0-3 and 4-5 in the 16-bit lanes of two words.
      uint64_t low[kMaxAlphabet], high[kMaxAlphabet];
      for (int s = 0; s < alphabet; ++s) {
        low[s] = high[s] = 0;
        for (int t = 0; t < tables; ++t) {
          if (t < 4)
            low[s] |= static_cast<uint64_t>(lengths[t][s]) << (16 * t);
          else
            high[s] |= static_cast<uint64_t>(lengths[t][s]) << (16 * (t - 4));
        }
      }
      std::memset(tableFreq, 0, sizeof tableFreq);
      uint8_t order[kMaxTables] = {0, 1, 2, 3, 4, 5};
      uint64_t bits = 0;
      for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t from = g * kGroupSize, to = std::min(count, from + kGroupSize);
        uint64_t a = 0, b = 0;
        for (uint32_t i = from; i < to; ++i) {
          a += low[symbols[i]];
          b += high[symbols[i]];
        }
        // A selector costs its table's place in the selectors' move-to-front
        // list plus one bit.
        int best = 0;
        uint32_t bestCost = UINT32_MAX;
        for (int j = 0; j < tables; ++j) {
          const int t = order[j];
          const auto cost = static_cast<uint32_t>((t < 4 ? a >> (16 * t) : b >> (16 * (t - 4))) & 0xFFFF) +
                            static_cast<uint32_t>(j + 1);
          if (cost < bestCost) {
            bestCost = cost;
            best = j;
          }
        }
        bits += bestCost;
        const uint8_t chosen = order[best];
        for (; best > 0; --best) order[best] = order[best - 1];
        order[0] = chosen;
        choice.selectors[g] = chosen;
        for (uint32_t i = from; i < to; ++i) ++tableFreq[chosen][symbols[i]];
      }
      if (pass < kRefinePasses) {
        for (int t = 0; t < tables; ++t) BuildLengths(tableFreq[t], alphabet, lengths[t]);
      } else {
        for (int t = 0; t < tables; ++t) {
          bits += 5;
          for (int s = 0, current = lengths[t][0]; s < alphabet; current = lengths[t][s++])
            bits += 1 + 2 * static_cast<uint64_t>(std::abs(current - lengths[t][s]));
        }
        choice.bits = bits;
      }
    }
  }

  // Chooses the tables and each group's table, then writes the selectors,
  // the tables and the symbols. The start: each table cheap on one slice of
  // the alphabet holding about an equal share of the symbols. Small blocks
  // also try tables made from stretches of the block (the column's
  // statistics drift along it) and keep the cheaper: there the start decides
  // more (up to 1 % of a block of text), and the second refinement costs
  // little.
  void CodeSymbols(const uint16_t* symbols, uint32_t count, const uint32_t* freq, int alphabet) {
    const int tables = count < 200 ? 2 : count < 600 ? 3 : count < 1200 ? 4 : count < 2400 ? 5 : 6;
    const uint32_t groups = (count + kGroupSize - 1) / kGroupSize;
    Choice& bySlice = choices_[0];
    Choice& byStretch = choices_[1];
    bySlice.selectors = selectors_[0];
    byStretch.selectors = selectors_[1];
    {
      uint32_t left = count;
      int from = 0;
      for (int t = 0; t < tables; ++t) {
        const uint32_t share = left / static_cast<uint32_t>(tables - t);
        int to = from;
        uint32_t got = 0;
        while (to < alphabet && (got < share || to == from)) got += freq[to++];
        if (t == tables - 1) to = alphabet;
        for (int s = 0; s < alphabet; ++s) bySlice.lengths[t][s] = s >= from && s < to ? 0 : 15;
        left -= std::min(left, got);
        from = to;
      }
    }
    {
      uint32_t tableFreq[kMaxTables][kMaxAlphabet] = {};
      for (uint32_t g = 0; g < groups; ++g) {
        const auto t = static_cast<int>(static_cast<uint64_t>(g) * static_cast<uint32_t>(tables) / groups);
        const uint32_t from = g * kGroupSize, to = std::min(count, from + kGroupSize);
        for (uint32_t i = from; i < to; ++i) ++tableFreq[t][symbols[i]];
      }
      for (int t = 0; t < tables; ++t) BuildLengths(tableFreq[t], alphabet, byStretch.lengths[t]);
    }
    Refine(symbols, count, alphabet, tables, bySlice);
    byStretch.bits = UINT64_MAX;
    if (count < kBothStartsBelow) Refine(symbols, count, alphabet, tables, byStretch);
    const Choice& choice = byStretch.bits < bySlice.bits ? byStretch : bySlice;
    const uint8_t (*const lengths)[kMaxAlphabet] = choice.lengths;
    const uint8_t* const selectors = choice.selectors;

    out_.Put(3, static_cast<uint32_t>(tables));
    out_.Put(15, groups);
    uint8_t order[kMaxTables] = {0, 1, 2, 3, 4, 5};
    for (uint32_t g = 0; g < groups; ++g) {
      const uint8_t t = selectors[g];
      int j = 0;
      while (order[j] != t) ++j;
      out_.Put(j + 1, ((1u << j) - 1) << 1);  // j ones, then a zero
      for (; j > 0; --j) order[j] = order[j - 1];
      order[0] = t;
    }

    // Canonical codes, as the reader assigns them: shorter codes first,
    // equal lengths in symbol order.
    uint32_t code[kMaxTables][kMaxAlphabet];
    for (int t = 0; t < tables; ++t) {
      int current = lengths[t][0];
      out_.Put(5, static_cast<uint32_t>(current));
      for (int s = 0; s < alphabet; ++s) {
        for (; current < lengths[t][s]; ++current) out_.Put(2, 2);
        for (; current > lengths[t][s]; --current) out_.Put(2, 3);
        out_.Put(1, 0);
      }
      uint32_t next = 0;
      for (int len = 1; len <= kLongestCode; ++len) {
        for (int s = 0; s < alphabet; ++s)
          if (lengths[t][s] == len) code[t][s] = next++;
        next <<= 1;
      }
    }
    for (uint32_t g = 0; g < groups; ++g) {
      const int t = selectors[g];
      const uint32_t from = g * kGroupSize, to = std::min(count, from + kGroupSize);
      for (uint32_t i = from; i < to; ++i) out_.Put(lengths[t][symbols[i]], code[t][symbols[i]]);
    }
  }

  BitWriter out_;
  uint8_t* text_ = nullptr;
  uint32_t* rows_ = nullptr;
  uint32_t* rank_ = nullptr;
  uint32_t* buckets_ = nullptr;
  uint32_t n_ = 0;
  Choice choices_[2];
  uint8_t selectors_[2][(9 * kBlockUnit + 1 + kGroupSize - 1) / kGroupSize];
};

}  // namespace

int64_t BZip2EncodeBound(int64_t n) {
  // A block holds at most 5/4 of the input it takes (4 equal bytes become
  // 5), at least 79,980 input bytes (digit 1) unless it is the last; each
  // symbol costs at most 17 bits and its group's selector at most 6/50 bits;
  // a block's other fields stay under 7,000 bytes.
  if (n < 0) return 0;
  const int64_t blocks = n / 79980 + 1;
  return 3 * n + 7000 * blocks + 64;
}

int64_t BZip2Encode(const uint8_t* input, int64_t inputLength, int digit, uint8_t* output, int64_t capacity) {
  if (inputLength < 0 || (input == nullptr && inputLength > 0) || output == nullptr || capacity <= 0 ||
      digit < 1 || digit > 9)
    return 0;
#if defined(_WIN32)
  KeptMemory memory, keyMemory;
#else
  thread_local KeptMemory memory, keyMemory;
#endif
  auto encoder = std::make_unique<Encoder>(output, static_cast<size_t>(capacity));
  return static_cast<int64_t>(
      encoder->Run(input, static_cast<size_t>(inputLength), digit, memory, keyMemory));
}

}  // namespace pictavo
