// The growth policy and the probe search that the engine's three arrays share.
//
// Growth: the step doubles before it is used and is capped at MaxStep, so an
// array made with step 10 and maximum 100 grows to capacities 20, 60, 140, 240,
// 340, ...; a shrink below the current count releases the slack only when more
// than ShrinkStep elements would stay unused. The directory table follows the
// same growth rule for its entries.
//
// Probe search: a binary search whose exact steps decide where an element goes
// among equal keys, and so the order in which a folder lists its entries.
#pragma once

#include <algorithm>
#include <cstdint>

namespace pictavo {

// Step state of one array and the capacity it should have for a new count.
struct ArraySteps {
  int32_t GrowStep = 0;
  int32_t ShrinkStep = 0;
  int32_t MaxStep = 0;
  int32_t Capacity = 0;

  // Returns the steps after resizing from itemCount to n elements; the caller
  // commits them only once the storage has been reallocated, so that a failed
  // allocation leaves the array as it was.
  ArraySteps Planned(int32_t itemCount, int32_t n) const {
    ArraySteps next = *this;
    if (n == 0) {
      next.Capacity = 0;
    } else if (n > Capacity) {
      next.GrowStep = std::min(2 * GrowStep, MaxStep);
      int64_t grown = static_cast<int64_t>(Capacity) + next.GrowStep;
      next.Capacity = grown > n && grown <= INT32_MAX ? static_cast<int32_t>(grown) : n;
    } else if (n < itemCount && Capacity - n > ShrinkStep) {
      next.ShrinkStep = std::min(2 * ShrinkStep, MaxStep);
      next.Capacity = n;
    }
    return next;
  }
};

// compare(i) yields +1 when element i lies below the sought key, -1 when above,
// 0 when equal. n >= 1. The loop ends for any deterministic comparison: while
// the step is above 1 it halves; at step 1 the position moves monotonically
// between direction changes, and after two changes every further turn stops.
template <class Compare>
int32_t ProbeSearch(int32_t n, int32_t startResult, Compare compare) {
  constexpr int kNone = 2;  // neither -1, 0 nor +1
  int32_t cur = n / 2;
  int32_t step = n / 2;
  int32_t result = startResult;
  int32_t turns = 0;
  int last = kNone;
  for (;;) {
    step = std::max(step / 2, 1);
    const int prev = last;
    const int c = compare(cur);
    last = c;
    if (c == 0) return cur;
    cur = c < 0 ? cur - step : cur + step;
    if (cur < 0 && step == 1) return 0;
    if (cur > n - 1 && step == 1) return n;
    cur = std::clamp(cur, 0, n - 1);
    if (step == 1 && turns > 1) {
      const int c2 = compare(cur);
      last = c2;
      if (c2 < 0 && prev > 0) result = cur;
      if (c2 > 0 && prev < 0) result = cur + 1;
      if (c2 == prev) continue;
      return result;
    }
    if (c != prev && step == 1 && prev != kNone) ++turns;
  }
}

template <class T>
int Sign3(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace pictavo
