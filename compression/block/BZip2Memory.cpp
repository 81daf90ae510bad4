/*
 * Requests are served first from a per-thread set of reusable pieces, and from malloc when every
 * piece is taken or the chosen one cannot grow. A release looks the address up in the calling
 * thread's set, so memory must be freed on the thread that allocated it.
 */
#include "compression/block/BZip2Memory.h"

#include <cstddef>
#include <cstdlib>

#include "compression/block/KeptMemory.h"

namespace pictavo {

namespace {

// A packer holds four pieces at once; a few more slots leave room for a
// change of digit between streams without giving anything back.
class Pool {
public:
  void* Take(size_t bytes) {
    Slot* best = nullptr;
    for (Slot& slot : slots_) {
      // Best fit: with free pieces of 1, 4 and 8 MiB, a request for 3 MiB takes the 4, leaving the
      // 8 for a larger one.
      if (slot.taken || slot.piece.Bytes() < bytes) continue;
      if (best == nullptr || slot.piece.Bytes() < best->piece.Bytes()) best = &slot;
    }
    // No free piece is big enough, so the largest free one is grown: 9 MiB would go to the 8.
    if (best == nullptr) {
      for (Slot& slot : slots_) {
        if (slot.taken) continue;
        if (best == nullptr || slot.piece.Bytes() > best->piece.Bytes()) best = &slot;
      }
      if (best == nullptr || best->piece.Get(bytes) == nullptr) return nullptr;
    }
    best->taken = true;
    return best->piece.Base();
  }

  bool Give(void* address) {
    for (Slot& slot : slots_) {
      if (slot.taken && slot.piece.Base() == address) {
        // The piece keeps its memory; only the mark is cleared.
        slot.taken = false;
        return true;
      }
    }
    return false;
  }

private:
  struct Slot {
    KeptMemory piece;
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
  // Widened before multiplying, since the product can exceed an int.
  const size_t bytes = static_cast<size_t>(items) * static_cast<size_t>(size);
  if (void* const kept = ThreadPool().Take(bytes)) return kept;
  return std::malloc(bytes);
}

void BZip2PoolFree(void*, void* address) {
  if (address == nullptr) return;
  if (!ThreadPool().Give(address)) std::free(address);
}

}  // namespace pictavo
