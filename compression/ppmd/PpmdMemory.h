// The PPMd model memory and its allocator.
//
// The model lives in one block of memory handed out in 12-byte units. Records
// refer to each other by 32-bit references, never by host pointers, so that a
// 64-bit and a 32-bit build make the same decisions at the same symbol. A
// reference is the byte offset from an origin kRefBase bytes before the model
// memory, so that 0 stays free to mean "none" and every real place has a
// reference above 0 (a free-list link of 0 ends the list; a block at 0 would
// fall out of its list).
//
// Layout of the model memory (offsets from its start):
//   [0, 196608)           reserve area: 16384 units, released once into the
//                         free list of 128-unit blocks when the rest runs out
//   [196608, low mark)    low area: state arrays, growing upward
//   [high mark, end)      high area: contexts, growing downward from
//                         (size div 12) * 12
// 38 free lists hold released blocks by size class; the first four bytes of a
// free block link to the next block of its list.
//
// Records (little-endian):
//   context, 12 bytes: +0 symbol count u16 (0: pending context)
//                      +2 one state (count 0 or 1), or
//                      +2 total frequency u16, +4 state array reference u32
//                      +8 suffix reference u32 (0 only for order 0)
//   state, 6 bytes:    +0 symbol u8, +1 frequency u8, +2 successor reference u32
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/LittleEndian.h"
#include "compression/ppmd/PpmdTables.h"

namespace pictavo::ppmd {

inline constexpr uint32_t kUnitSize = 12;
inline constexpr uint32_t kContextSize = 12;
inline constexpr uint32_t kStateSize = 6;
inline constexpr uint32_t kReserveBytes = 196608;
inline constexpr uint32_t kReserveBlocks = 128;  // of 128 units each
inline constexpr uint32_t kRefBase = 16;         // the origin lies this far before the memory
inline constexpr uint32_t kTailSlack = 16;
static_assert(kReserveBlocks * kMaxUnits * kUnitSize == kReserveBytes);
static_assert(2 * kStateSize == kUnitSize && kContextSize == kUnitSize);

// Context record field offsets.
inline constexpr uint32_t kCtxNumStats = 0;
inline constexpr uint32_t kCtxSummFreq = 2;
inline constexpr uint32_t kCtxOneState = 2;
inline constexpr uint32_t kCtxStats = 4;
inline constexpr uint32_t kCtxSuffix = 8;
// State record field offsets.
inline constexpr uint32_t kStSymbol = 0;
inline constexpr uint32_t kStFreq = 1;
inline constexpr uint32_t kStSuccessor = 2;

// The model memory of one coding and its allocator. The buffer is kept from
// one call to the next (same size only); Obtain zero-fills the part that the
// previous coding touched, so every coding starts from all-zero memory.
class SubAllocator {
public:
  SubAllocator() = default;
  SubAllocator(const SubAllocator&) = delete;
  SubAllocator& operator=(const SubAllocator&) = delete;
  ~SubAllocator();

  // Provides `bytes` of zero-filled model memory; false when it cannot be had.
  bool Obtain(uint32_t bytes);
  // Notes how far the marks have moved, so that the next Obtain clears enough.
  void NoteUsage();

  uint8_t* Base() const { return FBase; }  // reference r lives at Base() + r
  uint32_t Size() const { return FSize; }   // bytes of model memory obtained last

  void Reset();
  uint32_t AllocContext() {
    if (FHighMark != FLowMark) return FHighMark -= kUnitSize;
    return AllocUnits(1);
  }
  // n = 1..128 units; 0 when the memory has run out.
  uint32_t AllocUnits(int n) {
    const int cls = ClassOfUnits[n - 1];
    if (FFreeHead[cls] != 0) return Pop(cls);
    const uint32_t bytes = UnitsOfClass[cls] * kUnitSize;
    if (FHighMark - FLowMark >= bytes) {
      const uint32_t r = FLowMark;
      FLowMark += bytes;
      return r;
    }
    return AllocUnitsRare(cls);
  }
  // Grows a block of n units to n + 1 (the block may move); 0 on failure.
  // Mostly the block's class already has room for one unit more.
  uint32_t ExpandUnits(uint32_t block, int n) {
    if (ClassOfUnits[n - 1] == ClassOfUnits[n]) return block;
    return MoveToLargerClass(block, n);
  }
  // Shrinks a block from a units to b units (the block may move).
  uint32_t ShrinkUnits(uint32_t block, int a, int b);
  void FreeUnits(uint32_t block, int n) { Push(ClassOfUnits[n - 1], block); }

private:
  void Push(int cls, uint32_t block) {
    le::PutU32(FBase + block, FFreeHead[cls]);
    FFreeHead[cls] = block;
  }
  uint32_t Pop(int cls) {
    const uint32_t r = FFreeHead[cls];
    FFreeHead[cls] = le::GetU32(FBase + r);
    return r;
  }
  uint32_t AllocUnitsRare(int cls);
  uint32_t MoveToLargerClass(uint32_t block, int n);
  void GiveBackRemainder(uint32_t block, int units);

  bool Allocate(uint32_t bytes);
  void Release();

  uint8_t* FBase = nullptr;  // the origin of references
  void* FBlock = nullptr;    // what Allocate obtained from the system
  size_t FBlockBytes = 0;    // its length when it is a mapping, else 0
  uint32_t FSize = 0;        // bytes of model memory
  uint32_t FLowMark = 0;
  uint32_t FHighMark = 0;
  uint32_t FHighStart = 0;
  bool FReserveReleased = false;
  bool FReserveDirty = false;  // the reserve was released since the last Obtain
  uint32_t FFreeHead[kClassCount] = {};
  uint32_t FDirtyLow = 0;   // [kRefBase, FDirtyLow) may be non-zero
  uint32_t FDirtyHigh = 0;  // [FDirtyHigh, end) may be non-zero
};

}  // namespace pictavo::ppmd
