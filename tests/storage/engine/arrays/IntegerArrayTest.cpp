/*
 * Checks how TIntegerArray grows, shrinks, edits and sorts. The edit and sort tests fill an array
 * from a vector with Of and read it back with Contents, so they compare whole sequences. The
 * growth tests build their arrays directly and follow the capacity as the count changes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/Error.h"
#include "storage/engine/arrays/TIntegerArray.h"

using namespace pictavo;

namespace {
std::vector<int32_t> Contents(const TIntegerArray& a) {
  return std::vector<int32_t>(a.Data(), a.Data() + a.ItemCount());
}
TIntegerArray Of(const std::vector<int32_t>& values) {
  TIntegerArray a(0, 10, 100);
  for (int32_t v : values) a.Append(v);
  return a;
}
}  // namespace

TEST(IntegerArrayGrowth, StepDoublesBeforeUseUpToTheMaximum) {
  TIntegerArray a(0, 10, 100);
  // append number -> capacity right after it
  const std::vector<std::pair<int, int>> expected = {{1, 20}, {20, 20}, {21, 60}, {60, 60}, {61, 140},
                                                     {141, 240}, {241, 340}};
  int appended = 0;
  // The counts are running totals. Append 21 doubles the step from 20 to 40, so 20 becomes 60; at
  // 141 the step would go from 80 to 160 but stops at 100, so 140 becomes 240.
  for (auto [count, capacity] : expected) {
    while (appended < count) a.Append(appended++);
    EXPECT_EQ(a.Capacity(), capacity) << "after append " << count;
  }
  EXPECT_EQ(a.GrowStep(), 100);
  for (int i = 0; i < appended; ++i) ASSERT_EQ(a[i], i);
}

TEST(IntegerArrayGrowth, ShrinkReleasesSlackOnlyAboveTheShrinkStep) {
  TIntegerArray a(0, 10, 100);
  for (int i = 0; i < 60; ++i) a.Append(i);
  ASSERT_EQ(a.Capacity(), 60);
  // 15 spare slots are released here, yet the same 15 are kept at count 30, because the shrink
  // step reads 20 after this release.
  a.SetItemCount(45);
  EXPECT_EQ(a.Capacity(), 45);
  EXPECT_EQ(a.ShrinkStep(), 20);
  a.SetItemCount(30);  // 15 spare is not above 20
  EXPECT_EQ(a.Capacity(), 45);
  EXPECT_EQ(a[29], 29);
  a.SetItemCount(0);
  EXPECT_EQ(a.Capacity(), 0);
  EXPECT_EQ(a.ItemCount(), 0);
}

TEST(IntegerArrayGrowth, NewStorageIsZeroAndReexposedElementsKeepTheirValues) {
  TIntegerArray a(3, 10, 100);  // initial count through the same policy
  EXPECT_EQ(a.Capacity(), 20);
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{0, 0, 0}));
  a.SetItemCount(15);
  a[14] = 7;
  a.SetItemCount(12);  // 8 spare is not above the shrink step 10
  EXPECT_EQ(a.Capacity(), 20);
  // Raising the count within the capacity clears nothing, so the 7 at index 14 comes back.
  a.SetItemCount(15);
  EXPECT_EQ(a[14], 7);
  EXPECT_THROW(a.SetItemCount(-1), Exception);
  EXPECT_EQ(a.ItemCount(), 15);
}

TEST(IntegerArrayEdit, InsertDeleteAndMove) {
  TIntegerArray a = Of({1, 2, 3});
  a.Insert(0, 10);
  a.Insert(2, 20);
  a.Insert(99, 30);  // at or past the count: goes last
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{10, 1, 20, 2, 3, 30}));
  a.Delete(0);
  a.Delete(4);
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{1, 20, 2, 3}));
  EXPECT_THROW(a.Delete(4), Exception);
  EXPECT_THROW(a.Insert(-1, 0), Exception);
  EXPECT_EQ(a.ItemCount(), 4);

  struct Case {
    int from, to;
    std::string result;
  };
  // A forward move lands just before the element that stood at `to`: Move(2, 5) puts c ahead of f,
  // at index 4. With `to` one past `from` the two neighbours change places instead, and `to` may
  // equal the count, which moves the element to the end.
  for (const Case& c : std::vector<Case>{{2, 5, "abdecf"}, {4, 1, "aebcdf"}, {2, 3, "abdcef"}, {3, 3, "abcdef"},
                                         {0, 6, "bcdefa"}, {5, 0, "fabcde"}}) {
    TIntegerArray m = Of({'a', 'b', 'c', 'd', 'e', 'f'});
    m.Move(c.from, c.to);
    std::string got;
    for (int32_t v : Contents(m)) got += static_cast<char>(v);
    EXPECT_EQ(got, c.result) << "Move(" << c.from << ", " << c.to << ")";
  }
}

TEST(IntegerArraySort, OrdersBothWays) {
  TIntegerArray d = Of({3, 9, 1, 9});
  d.Sort(false);
  EXPECT_EQ(Contents(d), (std::vector<int32_t>{9, 9, 3, 1}));
  TIntegerArray one = Of({5});
  one.Sort(true);
  EXPECT_EQ(Contents(one), (std::vector<int32_t>{5}));

  std::mt19937 rng(7);
  for (int n : {2, 3, 17, 100, 1000}) {
    std::vector<int32_t> v(n);
    for (auto& x : v) x = static_cast<int32_t>(rng() % 50) - 25;
    TIntegerArray a = Of(v);
    a.Sort(true);
    std::sort(v.begin(), v.end());
    EXPECT_EQ(Contents(a), v) << n;
  }
}

// An input arranged so that every middle pivot is the largest value of its
// range: each partition splits off one element. The sort must still finish
// without exhausting the stack.
TEST(IntegerArraySort, WorstCaseInputDoesNotRecurseDeeply) {
  const int n = 30000;
  std::vector<int32_t> label(n), value(n);
  for (int i = 0; i < n; ++i) label[i] = i;
  // Runs the partitions backwards. label[i] is the starting index of the element now at i; the one
  // in the middle of 0..k gets value k and is swapped to the end, out of the next smaller range.
  // For n = 4 this yields {1, 3, 0, 2}.
  for (int k = n - 1; k >= 1; --k) {
    std::swap(label[k / 2], label[k]);
    value[label[k]] = k;
  }
  value[label[0]] = 0;
  TIntegerArray a = Of(value);
  a.Sort(true);
  std::vector<int32_t> sorted(n);
  for (int i = 0; i < n; ++i) sorted[i] = i;
  EXPECT_EQ(Contents(a), sorted);
}
