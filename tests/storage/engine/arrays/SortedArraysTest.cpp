/*
 * Checks the two arrays that are searched by key: TSortedPtrArray, which pairs 32-bit keys with
 * pointers, and TSFSHeadersArray, which pairs 64-bit keys with block records. Their searches round
 * in opposite directions, Search up to the first key at or above and FindPosition down to the last
 * at or below. Each is tried on hand-picked keys and then compared with the standard library's
 * bounds over many sizes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <random>
#include <vector>

#include "common/Error.h"
#include "storage/engine/arrays/TSFSHeadersArray.h"
#include "storage/engine/arrays/TSortedPtrArray.h"

using namespace pictavo;

namespace {
// Only the addresses matter, as values that can be told apart.
int gObjects[8];

TSortedPtrArray<int> WithKeys(const std::vector<int32_t>& keys) {
  TSortedPtrArray<int> a(0, 10, 25);
  // The value follows the order of adding, so in {10, 20, 30} the key 30 carries &gObjects[2].
  for (size_t i = 0; i < keys.size(); ++i) a.Add(keys[i], &gObjects[i % 8]);
  return a;
}

// Only Exception is turned into text; anything else thrown by f passes through and fails the test.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}
}  // namespace

TEST(SortedPtrArray, SearchGivesTheFirstKeyAtOrAbove) {
  TSortedPtrArray<int> empty(0, 10, 25);
  EXPECT_EQ(empty.Search(5), 0);
  auto a = WithKeys({10, 20, 30});
  // A key above all others gives the item count, here 3 for 99, so a result of Search is not
  // always a valid index.
  for (auto [key, pos] : std::vector<std::pair<int32_t, int32_t>>{{15, 1}, {20, 1}, {99, 3}, {5, 0}, {30, 2}, {-7, 0}})
    EXPECT_EQ(a.Search(key), pos) << key;
  EXPECT_EQ(a.IndexOf(20), 1);
  EXPECT_EQ(a.IndexOf(15), -1);
  EXPECT_EQ(a.Find(30), &gObjects[2]);
  EXPECT_EQ(a.Find(31), nullptr);
}

// The probe search is a binary search with its own stopping rules; checked
// against the plain definition for every size and every gap.
TEST(SortedPtrArray, ProbeSearchAgreesWithLowerBoundForAllSizes) {
  for (int n = 1; n <= 130; ++n) {
    std::vector<int32_t> keys(n);
    for (int i = 0; i < n; ++i) keys[i] = 10 * i;
    auto a = WithKeys(keys);
    // Steps of 3 against keys 10 apart land at changing distances from them: 1, 4 and 7 fall
    // inside a gap, 10 hits a key. The range also runs past both ends.
    for (int32_t key = -11; key <= 10 * n + 11; key += 3)
      ASSERT_EQ(a.Search(key), std::lower_bound(keys.begin(), keys.end(), key) - keys.begin())
          << "n=" << n << " key=" << key;
  }
}

TEST(SortedPtrArray, AddKeepsKeysAscendingAndEqualKeyGoesAfter) {
  TSortedPtrArray<int> one(0, 10, 25);
  one.Add(4, &gObjects[0]);
  one.Add(4, &gObjects[1]);
  EXPECT_EQ(one.Value(0), &gObjects[0]);
  EXPECT_EQ(one.Value(1), &gObjects[1]);

  std::mt19937 rng(3);
  TSortedPtrArray<int> a(0, 10, 1000);
  std::vector<int32_t> keys;
  for (int i = 0; i < 500; ++i) {
    int32_t k = static_cast<int32_t>(rng() % 100000) - 50000;
    // Repeats are left out of both lists, so each key names exactly one entry when it is deleted
    // below.
    if (std::find(keys.begin(), keys.end(), k) != keys.end()) continue;
    keys.push_back(k);
    a.Add(k, &gObjects[i % 8]);
  }
  std::sort(keys.begin(), keys.end());
  ASSERT_EQ(a.ItemCount(), static_cast<int32_t>(keys.size()));
  for (int32_t i = 0; i < a.ItemCount(); ++i) ASSERT_EQ(a.Key(i), keys[i]);
  // The keys are sorted by now, so every Delete removes the entry at the front and the rest must
  // close up.
  for (int32_t k : keys) a.Delete(k);
  EXPECT_EQ(a.ItemCount(), 0);
  EXPECT_EQ(a.Capacity(), 0);
}

TEST(SortedPtrArray, NewKeyCountsFromZero) {
  TSortedPtrArray<int> a(0, 10, 1000);
  EXPECT_EQ(a.NewKey(), 0);
  EXPECT_EQ(a.NewKey(), 1);
  EXPECT_EQ(a.NewKey(), 2);
}

TEST(SortedPtrArray, DeleteReportsEmptyArrayAndMissingKey) {
  TSortedPtrArray<int> empty(0, 10, 25);
  EXPECT_EQ(MessageOf([&] { empty.Delete(1); }), "TSortedPtrArray.Delete - no elements in array!");
  auto a = WithKeys({10, 20, 30});
  EXPECT_EQ(MessageOf([&] { a.Delete(-15); }),
            "TSortedPtrArray.Delete - element not found, key = -15, itemCount = 3!");
  a.Delete(20);
  EXPECT_EQ(a.Find(30), &gObjects[2]);  // values move with their keys
  EXPECT_EQ(a.ItemCount(), 2);
}

TEST(HeadersArray, FindPositionGivesTheLastRecordAtOrBelow) {
  TSFSHeadersArray empty;
  EXPECT_EQ(empty.FindPosition(123), 0);
  TSFSHeadersArray a;
  for (int64_t key : {0, 100, 250}) a.Add(BlockRecord{}, key);
  // Position 0 is also the answer for a key before the first record and for an empty array, so the
  // caller cannot tell these from a match on record 0.
  for (auto [key, pos] : std::vector<std::pair<int64_t, int32_t>>{
           {100, 1}, {249, 1}, {10000, 2}, {-5, 0}, {0, 0}, {99, 0}, {250, 2}})
    EXPECT_EQ(a.FindPosition(key), pos) << key;
}

TEST(HeadersArray, FindPositionAgreesWithUpperBoundBeyond32Bits) {
  for (int n = 1; n <= 70; ++n) {
    TSFSHeadersArray a;
    std::vector<int64_t> keys;
    for (int i = 0; i < n; ++i) {
      keys.push_back((int64_t{5} << 32) + 1000 * i);
      a.Add(BlockRecord{i, 0, 0, 0}, keys.back());
    }
    for (int64_t key = keys.front() - 1500; key <= keys.back() + 1500; key += 250) {
      // upper_bound counts the keys at or below the wanted one, and the last of them is one less.
      // A key before the first gives 0 - 1, which is raised to 0.
      const int32_t expected =
          std::max<int32_t>(0, static_cast<int32_t>(std::upper_bound(keys.begin(), keys.end(), key) - keys.begin()) - 1);
      ASSERT_EQ(a.FindPosition(key), expected) << "n=" << n << " key=" << key;
    }
  }
}

TEST(HeadersArray, RecordsAreCopiedInAndCanBeRewrittenOrCutShort) {
  TSFSHeadersArray a;
  a.Add(BlockRecord{10, 20, 0xBEEF, 156}, 128);
  a.Add(BlockRecord{11, 21, 0xCAFE, 300}, 156);
  EXPECT_EQ(a.Capacity(), 200);
  // Header gives access to the stored record itself, so the write shows up in the next call.
  a.Header(1).PackedSize = 5;
  EXPECT_EQ(a.Header(1).PackedSize, 5);
  EXPECT_EQ(a.Header(0).Checksum, 0xBEEFu);
  EXPECT_EQ(a.Key(1), 156);
  a.SetItemCount(1);
  EXPECT_EQ(a.ItemCount(), 1);
  // With record 1 cut off, its key 156 no longer takes part and the search ends at record 0.
  EXPECT_EQ(a.FindPosition(1000), 0);
}
