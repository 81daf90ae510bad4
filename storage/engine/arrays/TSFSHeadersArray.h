// The block records of one compressed stored file, each with a signed 64-bit
// key: the record's offset in the stored file. The owner appends records in
// ascending key order while it walks the block chain, and FindPosition maps a
// stream offset back to the block that holds it.
//
// A block record on disk is 16 bytes, four little-endian 32-bit fields:
//   0 PackedSize (signed)  4 UnpackedSize (signed)  8 Checksum  12 NextBlockOffset
// The stream code decodes them into BlockRecord; the array copies records
// in by value and hands out references so that a rewritten block can be
// updated in place.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/engine/arrays/ArrayPolicy.h"

namespace pictavo {

struct BlockRecord {
  int32_t PackedSize = 0;
  int32_t UnpackedSize = 0;
  uint32_t Checksum = 0;
  uint32_t NextBlockOffset = 0;
};
static_assert(sizeof(BlockRecord) == 16, "a block record holds four 32-bit fields");

class TSFSHeadersArray {
public:
  TSFSHeadersArray();
  ~TSFSHeadersArray();
  TSFSHeadersArray(const TSFSHeadersArray&) = delete;
  TSFSHeadersArray& operator=(const TSFSHeadersArray&) = delete;

  int32_t ItemCount() const { return FItemCount; }
  // Also cuts the list short when a stored file turns out truncated.
  void SetItemCount(int32_t n);

  void Add(const BlockRecord& header, int64_t key);
  // The index of the last record whose key is <= key; 0 when key is below
  // every key and for an empty array.
  int32_t FindPosition(int64_t key) const;

  BlockRecord& Header(int32_t i) { return FHeaders[static_cast<size_t>(i)]; }
  const BlockRecord& Header(int32_t i) const { return FHeaders[static_cast<size_t>(i)]; }
  int64_t Key(int32_t i) const { return FKeys[static_cast<size_t>(i)]; }
  void SetKey(int32_t i, int64_t key) { FKeys[static_cast<size_t>(i)] = key; }

  int32_t Capacity() const { return FSteps.Capacity; }

private:
  ArraySteps FSteps;
  std::vector<BlockRecord> FHeaders;  // size() is the capacity, as for FKeys
  std::vector<int64_t> FKeys;
  int32_t FItemCount = 0;
};

}  // namespace pictavo
