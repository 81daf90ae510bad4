#include "compression/ppmd/PpmdMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "compression/ppmd/PpmdHugePages.h"

namespace pictavo::ppmd {

SubAllocator::~SubAllocator() { Release(); }

// Gets zero-filled memory for the origin, the model memory and its slack: a
// huge-page mapping where the platform has one and the block fills at least
// one huge page (PpmdHugePages.h), else calloc, whose large blocks come as
// fresh zero pages, touched only when used.
bool SubAllocator::Allocate(uint32_t bytes) {
  const size_t total = static_cast<size_t>(bytes) + kRefBase + kTailSlack;
  if (total >= kHugePageBytes && MapHugePages(total, block_, blockBytes_, base_)) return true;
  block_ = std::calloc(total, 1);
  blockBytes_ = 0;
  base_ = static_cast<uint8_t*>(block_);
  return base_ != nullptr;
}

void SubAllocator::Release() {
  if (blockBytes_ != 0) {
    ReleaseHugePages(block_, blockBytes_);
    block_ = nullptr;
  }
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
