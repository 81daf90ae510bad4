#include "storage/engine/arrays/ChunkedIntegerArray.h"

#include <bit>
#include <string>
#include <utility>

#include "common/Error.h"

namespace pictavo {

ChunkedIntegerArray::ChunkedIntegerArray(int32_t chunkLength) : FChunkLength(chunkLength) {
  if (chunkLength < 2)
    throw Exception("ChunkedIntegerArray - invalid chunk length = " + std::to_string(chunkLength));
  Clear();
}

void ChunkedIntegerArray::Clear() {
  FChunks.clear();
  FChunks.shrink_to_fit();
  FCount = 0;
  RebuildTree();
}

// Positions come from the engine's own bookkeeping; a bad one means a damaged
// table, which must not turn into an access outside the list.
void ChunkedIntegerArray::CheckIndex(const char* operation, int32_t index, int32_t limit) const {
  if (index < 0 || index > limit)
    throw Exception(std::string("ChunkedIntegerArray.") + operation + " - index out of range, index = " +
                    std::to_string(index) + ", itemCount = " + std::to_string(FCount));
}

// Fenwick descent: the largest prefix of whole chunks whose length is <= i.
ChunkedIntegerArray::TPlace ChunkedIntegerArray::Locate(int32_t i) const {
  size_t chunk = 0;
  int32_t rest = i;
  const size_t n = FChunks.size();
  for (size_t bit = FTopBit; bit != 0; bit >>= 1) {
    const size_t next = chunk + bit;
    if (next <= n && FTree[next] <= rest) {
      chunk = next;
      rest -= FTree[next];
    }
  }
  return {chunk, static_cast<size_t>(rest)};
}

void ChunkedIntegerArray::AddLength(size_t chunk, int32_t delta) {
  const size_t n = FChunks.size();
  for (size_t k = chunk + 1; k <= n; k += k & (~k + 1)) FTree[k] += delta;
}

// Linear in the number of chunks; runs only when chunks split or merge, which
// takes on the order of ChunkLength edits each.
void ChunkedIntegerArray::RebuildTree() {
  const size_t n = FChunks.size();
  FTree.assign(n + 1, 0);
  for (size_t k = 1; k <= n; ++k) {
    FTree[k] += static_cast<int32_t>(FChunks[k - 1].size());
    const size_t parent = k + (k & (~k + 1));
    if (parent <= n) FTree[parent] += FTree[k];
  }
  FTopBit = std::bit_floor(n);
}

int32_t ChunkedIntegerArray::operator[](int32_t i) const {
  const TPlace at = Locate(i);
  return FChunks[at.Chunk][at.Offset];
}

void ChunkedIntegerArray::Insert(int32_t index, int32_t value) {
  if (index < 0) CheckIndex("Insert", index, FCount);
  if (FChunks.empty()) {
    FChunks.emplace_back().reserve(static_cast<size_t>(FChunkLength) + 1);
    FChunks.back().push_back(value);
    ++FCount;
    RebuildTree();
    return;
  }
  TPlace at{FChunks.size() - 1, FChunks.back().size()};
  if (index < FCount) at = Locate(index);
  std::vector<int32_t>& chunk = FChunks[at.Chunk];
  chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(at.Offset), value);
  ++FCount;
  if (chunk.size() <= static_cast<size_t>(FChunkLength)) {
    AddLength(at.Chunk, 1);
    return;
  }
  const auto half = static_cast<std::ptrdiff_t>(chunk.size() / 2);
  std::vector<int32_t> upper;
  upper.reserve(static_cast<size_t>(FChunkLength) + 1);
  upper.assign(chunk.begin() + half, chunk.end());
  chunk.erase(chunk.begin() + half, chunk.end());
  FChunks.insert(FChunks.begin() + static_cast<std::ptrdiff_t>(at.Chunk) + 1, std::move(upper));
  RebuildTree();
}

void ChunkedIntegerArray::Delete(int32_t index) {
  CheckIndex("Delete", index, FCount - 1);
  const TPlace at = Locate(index);
  std::vector<int32_t>& chunk = FChunks[at.Chunk];
  chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(at.Offset));
  --FCount;
  if (chunk.empty()) {
    FChunks.erase(FChunks.begin() + static_cast<std::ptrdiff_t>(at.Chunk));
    RebuildTree();
    return;
  }
  AddLength(at.Chunk, -1);
  MergeSmallNeighbours(at.Chunk);
}

// Keeps the chunk count proportional to the element count however the
// deletions fall: a chunk that together with a neighbour holds no more than
// half a chunk is joined with it.
void ChunkedIntegerArray::MergeSmallNeighbours(size_t chunk) {
  const size_t limit = static_cast<size_t>(FChunkLength) / 2;
  size_t left = chunk;
  if (chunk + 1 < FChunks.size() && FChunks[chunk].size() + FChunks[chunk + 1].size() <= limit) {
    left = chunk;
  } else if (chunk > 0 && FChunks[chunk - 1].size() + FChunks[chunk].size() <= limit) {
    left = chunk - 1;
  } else {
    return;
  }
  std::vector<int32_t>& into = FChunks[left];
  const std::vector<int32_t>& from = FChunks[left + 1];
  into.insert(into.end(), from.begin(), from.end());
  FChunks.erase(FChunks.begin() + static_cast<std::ptrdiff_t>(left) + 1);
  RebuildTree();
}

void ChunkedIntegerArray::Move(int32_t from, int32_t to) {
  CheckIndex("Move", from, FCount - 1);
  CheckIndex("Move", to, FCount);
  if (from == to) return;
  const int32_t value = (*this)[from];
  Delete(from);
  // Neighbours swap; further up, the element lands before the one that stood
  // at position to, which after the removal is one place lower.
  Insert(to > from + 1 ? to - 1 : to, value);
}

std::vector<int32_t> ChunkedIntegerArray::Contents() const {
  std::vector<int32_t> out;
  out.reserve(static_cast<size_t>(FCount));
  for (const std::vector<int32_t>& chunk : FChunks) out.insert(out.end(), chunk.begin(), chunk.end());
  return out;
}

ChunkedIntegerArray::Cursor::Cursor(const ChunkedIntegerArray& array, int32_t position)
    : FArray(&array), FPosition(position) {
  if (position >= 0 && position < array.FCount) {
    const TPlace at = array.Locate(position);
    FChunk = at.Chunk;
    FOffset = at.Offset;
  } else {
    FPosition = array.FCount;
  }
}

int32_t ChunkedIntegerArray::Reader::operator[](int32_t i) {
  if (i < FFirst || i - FFirst >= FLength) {
    const TPlace at = FArray->Locate(i);
    const std::vector<int32_t>& chunk = FArray->FChunks[at.Chunk];
    FItems = chunk.data();
    FFirst = i - static_cast<int32_t>(at.Offset);
    FLength = static_cast<int32_t>(chunk.size());
  }
  return FItems[i - FFirst];
}

void ChunkedIntegerArray::Cursor::Next() {
  ++FPosition;
  if (++FOffset < FArray->FChunks[FChunk].size()) return;
  ++FChunk;
  FOffset = 0;
}

}  // namespace pictavo
