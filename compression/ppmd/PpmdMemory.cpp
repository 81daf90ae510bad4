#include "compression/ppmd/PpmdMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "compression/memory/HugePages.h"

namespace pictavo::ppmd {

SubAllocator::~SubAllocator() { Release(); }

// Gets zero-filled memory for the origin, the model memory and its slack: a
// huge-page mapping where the platform has one and the block fills at least
// one huge page (HugePages.h), else calloc, whose large blocks come as
// fresh zero pages, touched only when used.
bool SubAllocator::Allocate(uint32_t bytes) {
  const size_t total = static_cast<size_t>(bytes) + kRefBase + kTailSlack;
  if (total >= kHugePageBytes && MapHugePages(total, FBlock, FBlockBytes, FBase)) return true;
  FBlock = std::calloc(total, 1);
  FBlockBytes = 0;
  FBase = static_cast<uint8_t*>(FBlock);
  return FBase != nullptr;
}

void SubAllocator::Release() {
  if (FBlockBytes != 0) {
    ReleaseHugePages(FBlock, FBlockBytes);
    FBlock = nullptr;
  }
  std::free(FBlock);
  FBlock = nullptr;
  FBlockBytes = 0;
  FBase = nullptr;
}

bool SubAllocator::Obtain(uint32_t bytes) {
  if (FBase != nullptr && FSize == bytes) {
    // Only what the last coding touched can be non-zero. The reserve is
    // written only once released, which a small block never needs: it then
    // stays clean, and clearing it would cost more than coding the block.
    NoteUsage();
    const uint32_t lowStart = FReserveDirty ? kRefBase : std::min(FDirtyLow, kRefBase + kReserveBytes);
    std::memset(FBase + lowStart, 0, FDirtyLow - lowStart);
    std::memset(FBase + FDirtyHigh, 0, kRefBase + FSize - FDirtyHigh);
  } else {
    Release();
    FSize = 0;
    if (!Allocate(bytes)) return false;
    FSize = bytes;
  }
  FDirtyLow = FLowMark = kRefBase;
  FDirtyHigh = FHighMark = kRefBase + FSize;
  FReserveDirty = false;
  Reset();
  return true;
}

void SubAllocator::NoteUsage() {
  FDirtyLow = std::max(FDirtyLow, FLowMark);
  FDirtyHigh = std::min(FDirtyHigh, FHighMark);
}

void SubAllocator::Reset() {
  NoteUsage();
  std::fill(std::begin(FFreeHead), std::end(FFreeHead), 0u);
  FLowMark = kRefBase + kReserveBytes;
  FHighStart = kRefBase + FSize / kUnitSize * kUnitSize;
  FHighMark = FHighStart;
  FReserveReleased = false;
}

// The low area has no room: release the reserve once, then split a block of a
// larger class. The class asked for is not searched again, even when the
// reserve has just filled it; the format depends on exactly this choice.
uint32_t SubAllocator::AllocUnitsRare(int cls) {
  if (!FReserveReleased) {
    FReserveReleased = true;
    FReserveDirty = true;
    for (uint32_t i = 0; i < kReserveBlocks; ++i) Push(kClassCount - 1, kRefBase + i * kMaxUnits * kUnitSize);
  }
  for (int k = cls + 1; k < kClassCount; ++k) {
    if (FFreeHead[k] == 0) continue;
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
  std::memcpy(FBase + grown, FBase + block, UnitsOfClass[oldCls] * kUnitSize);
  Push(oldCls, block);
  return grown;
}

uint32_t SubAllocator::ShrinkUnits(uint32_t block, int a, int b) {
  const int oldCls = ClassOfUnits[a - 1];
  const int newCls = ClassOfUnits[b - 1];
  if (oldCls == newCls) return block;
  if (FFreeHead[newCls] != 0) {
    const uint32_t moved = Pop(newCls);
    std::memcpy(FBase + moved, FBase + block, UnitsOfClass[newCls] * kUnitSize);
    Push(oldCls, block);
    return moved;
  }
  GiveBackRemainder(block + UnitsOfClass[newCls] * kUnitSize, UnitsOfClass[oldCls] - UnitsOfClass[newCls]);
  return block;
}

}  // namespace pictavo::ppmd
