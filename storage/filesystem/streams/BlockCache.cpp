/*
 * Keeps blocks in a vector ordered by last use, searched from the front and evicted from the back.
 */
#include "storage/filesystem/streams/BlockCache.h"

#include <algorithm>

namespace pictavo {

const BlockData* BlockCache::Find(int32_t index) {
  auto it = std::find_if(FEntries.begin(), FEntries.end(), [&](const Entry& e) { return e.Index == index; });
  if (it == FEntries.end()) return nullptr;
  // With entries A B C D, a hit on C gives C A B D.
  std::rotate(FEntries.begin(), it, it + 1);
  return &FEntries.front().Block;
}

const BlockData& BlockCache::Put(int32_t index, BlockData block) {
  // Keeps each index unique, and frees its slot before the eviction test.
  DropRange(index, index);
  // With capacity 0 the next line would pop from an empty vector.
  if (FCapacity == 0) FCapacity = 1;
  if (FEntries.size() >= FCapacity) FEntries.pop_back();
  FEntries.insert(FEntries.begin(), Entry{index, std::move(block)});
  return FEntries.front().Block;
}

void BlockCache::DropFrom(int32_t first) { DropRange(first, INT32_MAX); }

void BlockCache::DropRange(int32_t first, int32_t last) {
  std::erase_if(FEntries, [&](const Entry& e) { return e.Index >= first && e.Index <= last; });
}

}  // namespace pictavo
