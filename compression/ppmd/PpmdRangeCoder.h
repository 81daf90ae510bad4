// The carry-less range coder under the PPMd model. Low, range and code are
// 32-bit with wrap-around. A symbol is an interval [low count, high count) of
// a scale; one-state contexts use the fixed scale 2^14 (a shift in place of the
// division). Normalising emits the top byte of low while it is settled, and
// when the interval straddles a byte boundary with less than 2^15 left, cuts
// the range at that boundary instead of carrying. The end of a stream is the
// four bytes of low.
//
// Both sides refuse an empty interval (RangeFault): it would leave a range of
// 0, on which normalising never ends. A sound model never produces one.
#pragma once

#include <cstdint>

namespace pictavo::ppmd {

struct RangeFault {};

inline constexpr uint32_t kRangeTop = 1u << 24;
inline constexpr uint32_t kRangeBottom = 1u << 15;
inline constexpr int kOneStateScaleBits = 14;

class RangeEncoder {
public:
  RangeEncoder(uint8_t* out, uint8_t* end) : FOut(out), FEnd(end) {}

  void Encode(uint32_t lowCount, uint32_t highCount, uint32_t scale) {
    Interval(lowCount, highCount, FRange / scale);
  }
  void EncodeOneState(uint32_t lowCount, uint32_t highCount) {
    Interval(lowCount, highCount, FRange >> kOneStateScaleBits);
  }
  void Normalize() {
    for (;;) {
      if ((FLow ^ (FLow + FRange)) >= kRangeTop) {
        if (FRange >= kRangeBottom) break;
        FRange = (0u - FLow) & (kRangeBottom - 1);
      }
      Put(static_cast<uint8_t>(FLow >> 24));
      FRange <<= 8;
      FLow <<= 8;
    }
  }
  void Flush() {
    for (int i = 0; i < 4; ++i) {
      Put(static_cast<uint8_t>(FLow >> 24));
      FLow <<= 8;
    }
  }
  // True once a byte did not fit; the output is then useless.
  bool Overflowed() const { return FOverflow; }
  uint8_t* Position() const { return FOut; }

private:
  void Interval(uint32_t lowCount, uint32_t highCount, uint32_t unit) {
    if (unit == 0 || highCount <= lowCount) throw RangeFault{};
    FLow += unit * lowCount;
    FRange = unit * (highCount - lowCount);
    if (FRange == 0) throw RangeFault{};
  }
  void Put(uint8_t b) {
    if (FOut == FEnd) {
      FOverflow = true;
      return;
    }
    *FOut++ = b;
  }

  uint32_t FLow = 0;
  uint32_t FRange = 0xFFFFFFFFu;
  uint8_t* FOut;
  uint8_t* FEnd;
  bool FOverflow = false;
};

class RangeDecoder {
public:
  RangeDecoder(const uint8_t* in, const uint8_t* end) : FIn(in), FEnd(end) {
    for (int i = 0; i < 4; ++i) FCode = FCode << 8 | Next();
  }

  // Returns the count of the coded symbol on the given scale; the caller
  // then passes the symbol's interval to Decode.
  uint32_t GetCount(uint32_t scale) {
    FUnit = FRange / scale;
    if (FUnit == 0) throw RangeFault{};
    return (FCode - FLow) / FUnit;
  }
  uint32_t GetCountOneState() {
    FUnit = FRange >> kOneStateScaleBits;
    return (FCode - FLow) / FUnit;  // range >= 2^15 after normalising: unit >= 2
  }
  void Decode(uint32_t lowCount, uint32_t highCount) {
    if (highCount <= lowCount) throw RangeFault{};
    FLow += FUnit * lowCount;
    FRange = FUnit * (highCount - lowCount);
    if (FRange == 0) throw RangeFault{};
  }
  void Normalize() {
    for (;;) {
      if ((FLow ^ (FLow + FRange)) >= kRangeTop) {
        if (FRange >= kRangeBottom) break;
        FRange = (0u - FLow) & (kRangeBottom - 1);
      }
      FCode = FCode << 8 | Next();
      FRange <<= 8;
      FLow <<= 8;
    }
  }

  // True once the decoder has read beyond its input. A whole stream never
  // does: the decoder reads exactly the bytes the encoder wrote.
  bool Overrun() const { return FOverrun; }

private:
  // A byte beyond the input reads as -1: all 32 bits set.
  uint32_t Next() {
    if (FIn != FEnd) return *FIn++;
    FOverrun = true;
    return 0xFFFFFFFFu;
  }

  uint32_t FLow = 0;
  uint32_t FRange = 0xFFFFFFFFu;
  uint32_t FCode = 0;
  uint32_t FUnit = 1;
  const uint8_t* FIn;
  const uint8_t* FEnd;
  bool FOverrun = false;
};

}  // namespace pictavo::ppmd
