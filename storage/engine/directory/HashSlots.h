// A flat hash table of (hash, value) pairs for the directory's name lookups:
// open addressing with linear probing in one array, so a lookup touches one
// or two cache lines where a node-based map follows a bucket and a node
// pointer. Several pairs may share a hash; callers confirm each candidate.
//
// Invariants: the slot count is a power of two and at least twice the pair
// count; every pair lies between its home slot (hash masked) and the first
// empty slot after it, which deletion keeps true by shifting later pairs back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace pictavo {

class HashSlots {
public:
  static constexpr int32_t kEmpty = INT32_MIN;  // values are never this

  size_t Count() const { return FCount; }
  void Clear() {
    std::vector<TSlot>().swap(FSlots);
    FCount = 0;
  }

  void Insert(size_t hash, int32_t value) {
    if (2 * (FCount + 1) > FSlots.size()) Grow();
    size_t i = hash & Mask();
    while (FSlots[i].Value != kEmpty) i = (i + 1) & Mask();
    FSlots[i] = {hash, value};
    ++FCount;
  }

  // The first pair with this hash that accept(value) takes, or null.
  template <class Accept>
  int32_t* Find(size_t hash, Accept accept) {
    const size_t i = FindSlot(hash, accept);
    return i == kNone ? nullptr : &FSlots[i].Value;
  }
  template <class Accept>
  const int32_t* Find(size_t hash, Accept accept) const {
    const size_t i = FindSlot(hash, accept);
    return i == kNone ? nullptr : &FSlots[i].Value;
  }

  // Calls visit(value) for every pair with this hash.
  template <class Visit>
  void ForEach(size_t hash, Visit visit) const {
    FindSlot(hash, [&](int32_t value) {
      visit(value);
      return false;
    });
  }

  // Removes the pair that Find would give; false when there is none.
  template <class Accept>
  bool Erase(size_t hash, Accept accept) {
    size_t hole = FindSlot(hash, accept);
    if (hole == kNone) return false;
    // Backward shift: move up each later pair whose home slot does not lie
    // cyclically between the hole and its own slot.
    for (size_t j = (hole + 1) & Mask(); FSlots[j].Value != kEmpty; j = (j + 1) & Mask()) {
      const size_t home = FSlots[j].Hash & Mask();
      const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
      if (stays) continue;
      FSlots[hole] = FSlots[j];
      hole = j;
    }
    FSlots[hole].Value = kEmpty;
    --FCount;
    return true;
  }

private:
  struct TSlot {
    size_t Hash = 0;
    int32_t Value = kEmpty;
  };

  static constexpr size_t kNone = SIZE_MAX;

  size_t Mask() const { return FSlots.size() - 1; }

  template <class Accept>
  size_t FindSlot(size_t hash, Accept accept) const {
    if (FSlots.empty()) return kNone;
    for (size_t i = hash & Mask(); FSlots[i].Value != kEmpty; i = (i + 1) & Mask())
      if (FSlots[i].Hash == hash && accept(FSlots[i].Value)) return i;
    return kNone;
  }

  void Grow() {
    std::vector<TSlot> old(FSlots.empty() ? 16 : 2 * FSlots.size());
    old.swap(FSlots);
    FCount = 0;
    for (const TSlot& s : old)
      if (s.Value != kEmpty) Insert(s.Hash, s.Value);
  }

  std::vector<TSlot> FSlots;
  size_t FCount = 0;
};

}  // namespace pictavo
