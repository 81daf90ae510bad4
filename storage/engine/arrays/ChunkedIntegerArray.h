// A list of signed 32-bit integers with the positional operations of
// TIntegerArray (element i, Insert, Delete, Move) for lists that are edited in
// the middle and grow large: the directory's name and parent indexes.
//
// The elements lie in a sequence of chunks of at most ChunkLength elements, so
// an insert or delete shifts one chunk instead of the whole tail. A Fenwick
// tree over the chunk lengths maps a position to its chunk in O(log chunks).
// Positions mean exactly what they mean in a flat TIntegerArray: the same
// sequence of operations leaves the same elements at the same positions, so
// orders that depend on where the probe search inserts are unchanged.
//
// Invariants: no chunk is empty; no chunk holds more than ChunkLength
// elements; two neighbouring chunks together hold more than ChunkLength / 2
// (so there are at most about 4 n / ChunkLength chunks); FTree[1..C] is the
// Fenwick tree of the chunk lengths and FCount their sum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pictavo {

class ChunkedIntegerArray {
public:
  static constexpr int32_t kDefaultChunkLength = 2048;

  // chunkLength >= 2; small values are for tests that want many chunks.
  explicit ChunkedIntegerArray(int32_t chunkLength = kDefaultChunkLength);

  int32_t ItemCount() const { return FCount; }
  // Callers keep i within 0..ItemCount-1.
  int32_t operator[](int32_t i) const;

  void Append(int32_t value) { Insert(FCount, value); }
  // An index at or past the count puts the value last.
  void Insert(int32_t index, int32_t value);
  void Delete(int32_t index);
  // As TIntegerArray::Move: neighbours swap; otherwise the element ends up
  // just before the one that stood at position to, which may be ItemCount.
  void Move(int32_t from, int32_t to);
  void Clear();

  std::vector<int32_t> Contents() const;
  int32_t ChunkCount() const { return static_cast<int32_t>(FChunks.size()); }

  // Reads the elements from one position on without locating each one anew.
  class Cursor {
  public:
    Cursor(const ChunkedIntegerArray& array, int32_t position);
    bool AtEnd() const { return FPosition >= FArray->FCount; }
    int32_t Position() const { return FPosition; }
    int32_t Value() const { return FArray->FChunks[FChunk][FOffset]; }
    void Next();

  private:
    const ChunkedIntegerArray* FArray;
    size_t FChunk = 0;
    size_t FOffset = 0;
    int32_t FPosition = 0;
  };

  // Random reads that stay mostly within one chunk, as the last steps of a
  // binary search do: the chunk of the previous read is tried first. Valid
  // until the array changes.
  class Reader {
  public:
    explicit Reader(const ChunkedIntegerArray& array) : FArray(&array) {}
    int32_t operator[](int32_t i);

  private:
    const ChunkedIntegerArray* FArray;
    const int32_t* FItems = nullptr;
    int32_t FFirst = 0;  // position of FItems[0]
    int32_t FLength = 0;
  };

private:
  struct TPlace {
    size_t Chunk;
    size_t Offset;
  };
  // The chunk holding position i (0 <= i < FCount) and the offset within it.
  TPlace Locate(int32_t i) const;
  void AddLength(size_t chunk, int32_t delta);
  void RebuildTree();
  void MergeSmallNeighbours(size_t chunk);
  void CheckIndex(const char* operation, int32_t index, int32_t limit) const;

  int32_t FChunkLength;
  int32_t FCount = 0;
  std::vector<std::vector<int32_t>> FChunks;
  std::vector<int32_t> FTree;  // 1-based; FTree[0] unused
  size_t FTopBit = 0;          // highest power of two <= chunk count, 0 when none
};

}  // namespace pictavo
