#include "compression/ppmd/PpmdMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace pictavo::ppmd {

namespace {
constexpr size_t kHugePageBytes = size_t{2} << 20;
}  // namespace

SubAllocator::~SubAllocator() { Release(); }

// Gets zero-filled memory for the origin, the model memory and its slack.
// The model is read and written at scattered places all over its memory, so
// with ordinary 4 KiB pages nearly every record costs a translation miss as
// well as a cache miss. On Linux the memory is therefore a private mapping
// aligned to 2 MiB and marked for huge pages (the system may still decline;
// the memory then works as before). Elsewhere, calloc: large blocks come as
// fresh zero pages, touched only when used.
bool SubAllocator::Allocate(uint32_t bytes) {
  const size_t total = static_cast<size_t>(bytes) + kRefBase + kTailSlack;
#if defined(__linux__)
  if (total >= kHugePageBytes) {
    const size_t length = total + kHugePageBytes;
    void* const mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping != MAP_FAILED) {
      madvise(mapping, length, MADV_HUGEPAGE);  // a hint: failure changes nothing
      const uintptr_t at = reinterpret_cast<uintptr_t>(mapping);
      const uintptr_t aligned = (at + kHugePageBytes - 1) & ~static_cast<uintptr_t>(kHugePageBytes - 1);
      block_ = mapping;
      blockBytes_ = length;
      base_ = static_cast<uint8_t*>(mapping) + (aligned - at);
      return true;
    }
  }
#endif
  block_ = std::calloc(total, 1);
  blockBytes_ = 0;
  base_ = static_cast<uint8_t*>(block_);
  return base_ != nullptr;
}

void SubAllocator::Release() {
#if defined(__linux__)
  if (blockBytes_ != 0) {
    munmap(block_, blockBytes_);
    block_ = nullptr;
  }
#endif
  std::free(block_);
  block_ = nullptr;
  blockBytes_ = 0;
  base_ = nullptr;
}

bool SubAllocator::Obtain(uint32_t bytes) {
  if (base_ != nullptr && size_ == bytes) {
    // Only what the last coding touched can be non-zero.
    NoteUsage();
    std::memset(base_ + kRefBase, 0, dirtyLow_ - kRefBase);
    std::memset(base_ + dirtyHigh_, 0, kRefBase + size_ - dirtyHigh_);
  } else {
    Release();
    size_ = 0;
    if (!Allocate(bytes)) return false;
    size_ = bytes;
  }
  dirtyLow_ = lowMark_ = kRefBase;
  dirtyHigh_ = highMark_ = kRefBase + size_;
  Reset();
  return true;
}

void SubAllocator::NoteUsage() {
  dirtyLow_ = std::max(dirtyLow_, lowMark_);
  dirtyHigh_ = std::min(dirtyHigh_, highMark_);
}

void SubAllocator::Reset() {
  NoteUsage();
  std::fill(std::begin(freeHead_), std::end(freeHead_), 0u);
  lowMark_ = kRefBase + kReserveBytes;
  highStart_ = kRefBase + size_ / kUnitSize * kUnitSize;
  highMark_ = highStart_;
  reserveReleased_ = false;
}

// The low area has no room: release the reserve once, then split a block of a
// larger class. The class asked for is not searched again, even when the
// reserve has just filled it; the format depends on exactly this choice.
uint32_t SubAllocator::AllocUnitsRare(int cls) {
  if (!reserveReleased_) {
    reserveReleased_ = true;
    for (uint32_t i = 0; i < kReserveBlocks; ++i) Push(kClassCount - 1, kRefBase + i * kMaxUnits * kUnitSize);
  }
  for (int k = cls + 1; k < kClassCount; ++k) {
    if (freeHead_[k] == 0) continue;
    const uint32_t block = Pop(k);
    GiveBackRemainder(block + UnitsOfClass[cls] * kUnitSize, UnitsOfClass[k] - UnitsOfClass[cls]);
    return block;
  }
  return 0;
}

void SubAllocator::GiveBackRemainder(uint32_t block, int units) {
  int k = ClassOfUnits[units - 1];
  if (UnitsOfClass[k] != units) {
    --k;
    Push(k, block);
    block += UnitsOfClass[k] * kUnitSize;
    units -= UnitsOfClass[k];
  }
  Push(ClassOfUnits[units - 1], block);
}

uint32_t SubAllocator::MoveToLargerClass(uint32_t block, int n) {
  const int oldCls = ClassOfUnits[n - 1];
  const uint32_t grown = AllocUnits(n + 1);
  if (grown == 0) return 0;
  std::memcpy(base_ + grown, base_ + block, UnitsOfClass[oldCls] * kUnitSize);
  Push(oldCls, block);
  return grown;
}

uint32_t SubAllocator::ShrinkUnits(uint32_t block, int a, int b) {
  const int oldCls = ClassOfUnits[a - 1];
  const int newCls = ClassOfUnits[b - 1];
  if (oldCls == newCls) return block;
  if (freeHead_[newCls] != 0) {
    const uint32_t moved = Pop(newCls);
    std::memcpy(base_ + moved, base_ + block, UnitsOfClass[newCls] * kUnitSize);
    Push(oldCls, block);
    return moved;
  }
  GiveBackRemainder(block + UnitsOfClass[newCls] * kUnitSize, UnitsOfClass[oldCls] - UnitsOfClass[newCls]);
  return block;
}

}  // namespace pictavo::ppmd
