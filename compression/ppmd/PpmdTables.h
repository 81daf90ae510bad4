// Constant tables of the PPMd coder. Every value here is part of the coded
// format: encoder and decoder must take the same decisions from them.
//  - the 38 size classes of the model memory (`UnitsOfClass`, `ClassOfUnits`);
//  - the rows and columns that pick an escape estimator or a one-state
//    probability from a symbol count;
//  - the initial escape frequency that a one-state miss leaves behind;
//  - the seeds of the one-state probability table.
#pragma once

#include <array>
#include <cstdint>

namespace pictavo::ppmd {

inline constexpr int kClassCount = 38;
inline constexpr int kMaxUnits = 128;  // the largest block: 256 states of 6 bytes

inline constexpr std::array<uint8_t, kClassCount> UnitsOfClass = [] {
  std::array<uint8_t, kClassCount> t{};
  const uint8_t small[12] = {1, 2, 3, 4, 6, 8, 10, 12, 15, 18, 21, 24};
  for (int i = 0; i < 12; ++i) t[i] = small[i];
  for (int i = 12; i < kClassCount; ++i) t[i] = static_cast<uint8_t>(28 + 4 * (i - 12));
  return t;
}();

// ClassOfUnits[k - 1]: the smallest class that holds k units (k = 1..128).
inline constexpr std::array<uint8_t, kMaxUnits> ClassOfUnits = [] {
  std::array<uint8_t, kMaxUnits> t{};
  int cls = 0;
  for (int k = 1; k <= kMaxUnits; ++k) {
    if (UnitsOfClass[cls] < k) ++cls;
    t[k - 1] = static_cast<uint8_t>(cls);
  }
  return t;
}();

// Estimator row by the number of unmasked symbols. Indexed by the count itself
// (1..256); entry 0 is never used by a sound model and only keeps a damaged
// one inside the table.
inline constexpr std::array<uint8_t, 257> EstimatorRowByCount = [] {
  std::array<uint8_t, 257> t{};
  for (int n = 0; n < 256; ++n) {
    int row = n < 4 ? n : n < 12 ? 4 + (n - 4) / 2 : n < 44 ? 8 + (n - 12) / 4 : 16 + (n - 44) / 8;
    t[n + 1] = static_cast<uint8_t>(row);
  }
  return t;
}();

// One-state probability column by the suffix's symbol count, indexed by the
// count itself (1..256); entry 0 as above.
inline constexpr std::array<uint8_t, 257> OneStateColumnByCount = [] {
  std::array<uint8_t, 257> t{};
  for (int n = 0; n < 256; ++n) t[n + 1] = static_cast<uint8_t>(n < 6 ? 2 * n : n < 50 ? 12 : 14);
  return t;
}();

inline constexpr std::array<uint8_t, 16> InitialEscapeOfProbability = {25, 14, 9, 7, 5, 5, 4, 4,
                                                                       4,  3,  3, 3, 2, 2, 2, 2};

inline constexpr std::array<uint16_t, 16> OneStateInitialEscapes = {
    15581, 7999, 22975, 18675, 24571, 21829, 25553, 23965,
    25761, 23228, 26162, 24657, 26870, 21659, 27594, 15024};

static_assert(UnitsOfClass[kClassCount - 1] == kMaxUnits);
static_assert(ClassOfUnits[4] == 4 && ClassOfUnits[23] == 11 && ClassOfUnits[24] == 12);
static_assert(EstimatorRowByCount[256] == 42);

}  // namespace pictavo::ppmd
