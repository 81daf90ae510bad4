// The last few decompressed blocks of one compressed stream. A decoder reads a
// stream in small pieces; without the cache every piece would decompress its
// whole block again. Entries hold verified block contents only (their CRC
// checked on loading, or the bytes just written), and the stream drops every
// entry whose block it rewrites or cuts, so a hit returns exactly what a fresh
// load would.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace pictavo {

// One unpacked block: Length bytes at Data.
struct BlockData {
  std::unique_ptr<uint8_t[]> Data;
  int32_t Length = 0;
};

class BlockCache {
public:
  explicit BlockCache(size_t capacity) : FCapacity(capacity) {}

  // The block, or null. A hit becomes the most recent entry; the pointer stays
  // valid until the next Put, Drop or Clear.
  const BlockData* Find(int32_t index);
  // Stores the block as the most recent entry, evicting the oldest when full.
  const BlockData& Put(int32_t index, BlockData block);
  // Forgets every block whose index is first or more.
  void DropFrom(int32_t first);
  void DropRange(int32_t first, int32_t last);
  void Clear() { FEntries.clear(); }
  size_t Count() const { return FEntries.size(); }

private:
  struct Entry {
    int32_t Index;
    BlockData Block;
  };
  size_t FCapacity;
  std::vector<Entry> FEntries;  // most recent first
};

}  // namespace pictavo
