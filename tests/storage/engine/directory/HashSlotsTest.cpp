/*
 * Exercises HashSlots, which keeps pairs of a hash and a number and allows several pairs under one
 * hash. A long seeded run compares it with a multimap after inserts and erases, and a short test
 * covers lookup, writing through the returned pointer and clearing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "storage/engine/directory/HashSlots.h"

using namespace pictavo;

// Few distinct hashes, several of them at the last slots, make long clusters
// that wrap around the end of the table: deletion must shift back exactly the
// pairs that would otherwise become unreachable. Checked against a multimap.
TEST(HashSlots, AgreesWithAMultimapThroughCollidingInsertsAndErases) {
  std::mt19937 rng(7);
  const std::vector<size_t> hashes = {0, 1, 15, 31, 16 + 15, 1024 + 15, 2047, 2048, 12345};
  HashSlots slots;
  std::multimap<size_t, int32_t> model;
  auto valuesOf = [&](size_t hash) {
    std::vector<int32_t> got;
    slots.ForEach(hash, [&](int32_t v) { got.push_back(v); });
    // Sorted because the order of the visits is not part of what is checked.
    std::sort(got.begin(), got.end());
    return got;
  };
  for (int step = 0; step < 20000; ++step) {
    const size_t hash = hashes[rng() % hashes.size()];
    // Phases of 2500 steps alternate between mostly inserting and mostly erasing, so the table
    // fills and drains repeatedly.
    const bool grow = (step / 2500) % 2 == 0;
    if (rng() % 10 < (grow ? 7u : 3u)) {
      const auto value = static_cast<int32_t>(rng() % 50);
      slots.Insert(hash, value);
      model.emplace(hash, value);
    } else {
      const auto value = static_cast<int32_t>(rng() % 50);
      // The value may be absent, and Erase must then return false. When equal pairs exist only one
      // may go, so the model erases by iterator and not by key.
      const bool erased = slots.Erase(hash, [&](int32_t v) { return v == value; });
      auto [lo, hi] = model.equal_range(hash);
      const auto it = std::find_if(lo, hi, [&](const auto& p) { return p.second == value; });
      ASSERT_EQ(erased, it != hi) << "step " << step;
      if (it != hi) model.erase(it);
    }
    ASSERT_EQ(slots.Count(), model.size());
    if (step % 97 == 0) {
      for (size_t h : hashes) {
        std::vector<int32_t> expected;
        for (auto [lo, hi] = model.equal_range(h); lo != hi; ++lo) expected.push_back(lo->second);
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(valuesOf(h), expected) << "hash " << h << " at step " << step;
      }
    }
  }
}

TEST(HashSlots, FindGivesAWritableValueAndClearEmpties) {
  HashSlots slots;
  EXPECT_EQ(slots.Find(5, [](int32_t) { return true; }), nullptr);
  slots.Insert(5, 1);
  slots.Insert(5, 2);
  int32_t* two = slots.Find(5, [](int32_t v) { return v == 2; });
  ASSERT_NE(two, nullptr);
  *two = 7;
  EXPECT_NE(slots.Find(5, [](int32_t v) { return v == 7; }), nullptr);
  // The predicate accepts everything, so only the hash can rule out the pairs stored under 5.
  EXPECT_EQ(slots.Find(6, [](int32_t) { return true; }), nullptr);
  slots.Clear();
  EXPECT_EQ(slots.Count(), 0u);
  EXPECT_EQ(slots.Find(5, [](int32_t) { return true; }), nullptr);
}
