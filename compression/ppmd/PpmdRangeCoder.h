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
  RangeEncoder(uint8_t* out, uint8_t* end) : out_(out), end_(end) {}

  void Encode(uint32_t lowCount, uint32_t highCount, uint32_t scale) {
    Interval(lowCount, highCount, range_ / scale);
  }
  void EncodeOneState(uint32_t lowCount, uint32_t highCount) {
    Interval(lowCount, highCount, range_ >> kOneStateScaleBits);
  }
  void Normalize() {
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= kRangeTop) {
        if (range_ >= kRangeBottom) break;
        range_ = (0u - low_) & (kRangeBottom - 1);
      }
      Put(static_cast<uint8_t>(low_ >> 24));
      range_ <<= 8;
      low_ <<= 8;
    }
  }
  void Flush() {
    for (int i = 0; i < 4; ++i) {
      Put(static_cast<uint8_t>(low_ >> 24));
      low_ <<= 8;
    }
  }
  // True once a byte did not fit; the output is then useless.
  bool Overflowed() const { return overflow_; }
  uint8_t* Position() const { return out_; }

private:
  void Interval(uint32_t lowCount, uint32_t highCount, uint32_t unit) {
    if (unit == 0 || highCount <= lowCount) throw RangeFault{};
    low_ += unit * lowCount;
    range_ = unit * (highCount - lowCount);
    if (range_ == 0) throw RangeFault{};
  }
  void Put(uint8_t b) {
    if (out_ == end_) {
      overflow_ = true;
      return;
    }
    *out_++ = b;
  }

  uint32_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
  uint8_t* out_;
  uint8_t* end_;
  bool overflow_ = false;
};

class RangeDecoder {
public:
  RangeDecoder(const uint8_t* in, const uint8_t* end) : in_(in), end_(end) {
    for (int i = 0; i < 4; ++i) code_ = code_ << 8 | Next();
  }

  // Returns the count of the coded symbol on the given scale; the caller
  // then passes the symbol's interval to Decode.
  uint32_t GetCount(uint32_t scale) {
    unit_ = range_ / scale;
    if (unit_ == 0) throw RangeFault{};
    return (code_ - low_) / unit_;
  }
  uint32_t GetCountOneState() {
    unit_ = range_ >> kOneStateScaleBits;
    return (code_ - low_) / unit_;  // range >= 2^15 after normalising: unit >= 2
  }
  void Decode(uint32_t lowCount, uint32_t highCount) {
    if (highCount <= lowCount) throw RangeFault{};
    low_ += unit_ * lowCount;
    range_ = unit_ * (highCount - lowCount);
    if (range_ == 0) throw RangeFault{};
  }
  void Normalize() {
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= kRangeTop) {
        if (range_ >= kRangeBottom) break;
        range_ = (0u - low_) & (kRangeBottom - 1);
      }
      code_ = code_ << 8 | Next();
      range_ <<= 8;
      low_ <<= 8;
    }
  }

  // True once the decoder has read beyond its input. A whole stream never
  // does: the decoder reads exactly the bytes the encoder wrote.
  bool Overrun() const { return overrun_; }

private:
  // A byte beyond the input reads as -1: all 32 bits set.
  uint32_t Next() {
    if (in_ != end_) return *in_++;
    overrun_ = true;
    return 0xFFFFFFFFu;
  }

  uint32_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
  uint32_t code_ = 0;
  uint32_t unit_ = 1;
  const uint8_t* in_;
  const uint8_t* end_;
  bool overrun_ = false;
};

}  // namespace pictavo::ppmd
