#include "compression/block/BZip2Memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "compression/ppmd/PpmdHugePages.h"

namespace pictavo {

namespace {

// One piece of kept memory: large pieces in huge pages where the system gives
// them (the sort reads the arrays at scattered places), small ones from the
// heap. Grown, never shrunk.
class Piece {
public:
  Piece() = default;
  Piece(const Piece&) = delete;
  Piece& operator=(const Piece&) = delete;
  ~Piece() { Release(); }

  size_t Bytes() const { return bytes_; }
  void* Base() const { return base_; }

  bool Grow(size_t bytes) {
    Release();
    if (bytes >= kLarge) {
      uint8_t* aligned = nullptr;
      if (ppmd::MapHugePages(bytes, mapping_, mapped_, aligned)) {
        base_ = aligned;
        bytes_ = bytes;
        return true;
      }
    }
    base_ = std::malloc(bytes);
    if (base_ == nullptr) return false;
    heap_ = true;
    bytes_ = bytes;
    return true;
  }

private:
  static constexpr size_t kLarge = size_t{1} << 20;

  void Release() {
    if (mapping_ != nullptr) ppmd::ReleaseHugePages(mapping_, mapped_);
    if (heap_) std::free(base_);
    mapping_ = nullptr;
    mapped_ = 0;
    heap_ = false;
    base_ = nullptr;
    bytes_ = 0;
  }

  void* mapping_ = nullptr;
  size_t mapped_ = 0;
  bool heap_ = false;
  void* base_ = nullptr;
  size_t bytes_ = 0;
};

// A packer holds four pieces at once; a few more slots leave room for a
// change of digit between streams without giving anything back.
class Pool {
public:
  void* Take(size_t bytes) {
    Slot* best = nullptr;
    for (Slot& slot : slots_) {
      if (slot.taken || slot.piece.Bytes() < bytes) continue;
      if (best == nullptr || slot.piece.Bytes() < best->piece.Bytes()) best = &slot;
    }
    if (best == nullptr) {
      for (Slot& slot : slots_) {
        if (slot.taken) continue;
        if (best == nullptr || slot.piece.Bytes() > best->piece.Bytes()) best = &slot;
      }
      if (best == nullptr || !best->piece.Grow(bytes)) return nullptr;
    }
    best->taken = true;
    return best->piece.Base();
  }

  bool Give(void* address) {
    for (Slot& slot : slots_) {
      if (slot.taken && slot.piece.Base() == address) {
        slot.taken = false;
        return true;
      }
    }
    return false;
  }

private:
  struct Slot {
    Piece piece;
    bool taken = false;
  };
  Slot slots_[6];
};

Pool& ThreadPool() {
  thread_local Pool pool;
  return pool;
}

}  // namespace

void* BZip2PoolAlloc(void*, int items, int size) {
  if (items <= 0 || size <= 0) return nullptr;
  const size_t bytes = static_cast<size_t>(items) * static_cast<size_t>(size);
  if (void* const kept = ThreadPool().Take(bytes)) return kept;
  return std::malloc(bytes);
}

void BZip2PoolFree(void*, void* address) {
  if (address == nullptr) return;
  if (!ThreadPool().Give(address)) std::free(address);
}

}  // namespace pictavo
