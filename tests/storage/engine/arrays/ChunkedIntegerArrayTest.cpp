#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/Error.h"
#include "storage/engine/arrays/ChunkedIntegerArray.h"
#include "storage/engine/arrays/TIntegerArray.h"

using namespace pictavo;

namespace {
std::vector<int32_t> Contents(const TIntegerArray& a) {
  return std::vector<int32_t>(a.Data(), a.Data() + a.ItemCount());
}
}  // namespace

// The chunked list must leave every element where a flat TIntegerArray puts
// it, through splits, merges and emptied chunks. Tiny chunks make those
// happen every few operations; each phase first grows, then shrinks the list.
TEST(ChunkedIntegerArray, MatchesTheFlatArrayThroughRandomEdits) {
  for (int32_t chunkLength : {2, 3, 8, 64}) {
    std::mt19937 rng(static_cast<uint32_t>(chunkLength));
    ChunkedIntegerArray chunked(chunkLength);
    TIntegerArray flat(0, 10, 100);
    int32_t next = 0;
    for (int step = 0; step < 6000; ++step) {
      const int32_t n = flat.ItemCount();
      const bool growing = (step / 1000) % 2 == 0;
      const uint32_t op = rng() % 10;
      if (n == 0 || (growing ? op < 6 : op < 2)) {
        const int32_t at = static_cast<int32_t>(rng() % static_cast<uint32_t>(n + 3));  // past the end too
        chunked.Insert(at, next);
        flat.Insert(at, next);
        ++next;
      } else if (op < 8) {
        const int32_t at = static_cast<int32_t>(rng() % static_cast<uint32_t>(n));
        chunked.Delete(at);
        flat.Delete(at);
      } else {
        const int32_t from = static_cast<int32_t>(rng() % static_cast<uint32_t>(n));
        const int32_t to = rng() % 2 ? std::min(from + static_cast<int32_t>(rng() % 3), n)  // neighbours
                                     : static_cast<int32_t>(rng() % static_cast<uint32_t>(n + 1));
        if (!(to == n && from == n - 1)) {  // the flat swap would read past its count
          chunked.Move(from, to);
          flat.Move(from, to);
        }
      }
      ASSERT_EQ(chunked.ItemCount(), flat.ItemCount());
      if (step % 7 == 0 || chunked.ItemCount() < 40) {
        ASSERT_EQ(chunked.Contents(), Contents(flat)) << "step " << step;
      }
      // Chunks must not pile up after deletions: neighbours hold more than
      // half a chunk together.
      ASSERT_LE(chunked.ChunkCount(), 4 * chunked.ItemCount() / chunkLength + 2) << "step " << step;
    }
    EXPECT_EQ(chunked.Contents(), Contents(flat));
  }
}

// Element i, the caching reader and the forward cursor agree from every start.
TEST(ChunkedIntegerArray, ReadersAgreeWithPositions) {
  ChunkedIntegerArray a(4);
  std::mt19937 rng(3);
  for (int32_t i = 0; i < 300; ++i) a.Insert(static_cast<int32_t>(rng() % static_cast<uint32_t>(i + 1)), i);
  const std::vector<int32_t> all = a.Contents();
  ChunkedIntegerArray::Reader reader(a);
  for (int32_t k = 0; k < 2000; ++k) {
    const int32_t i = static_cast<int32_t>(rng() % all.size());
    ASSERT_EQ(reader[i], all[static_cast<size_t>(i)]);
    ASSERT_EQ(a[i], all[static_cast<size_t>(i)]);
  }
  for (int32_t start = 0; start <= a.ItemCount(); ++start) {
    std::vector<int32_t> tail;
    ChunkedIntegerArray::Cursor c(a, start);
    for (; !c.AtEnd(); c.Next()) tail.push_back(c.Value());
    ASSERT_EQ(c.Position(), a.ItemCount());
    ASSERT_EQ(tail, std::vector<int32_t>(all.begin() + start, all.end())) << "from " << start;
  }
}

TEST(ChunkedIntegerArray, BadPositionsRaiseAndLeaveTheListAlone) {
  ChunkedIntegerArray a(4);
  for (int32_t i = 0; i < 5; ++i) a.Append(i);
  EXPECT_THROW(a.Insert(-1, 9), Exception);
  EXPECT_THROW(a.Delete(5), Exception);
  EXPECT_THROW(a.Move(0, 6), Exception);
  EXPECT_THROW(a.Move(-1, 2), Exception);
  EXPECT_THROW(ChunkedIntegerArray(1), Exception);
  EXPECT_EQ(a.Contents(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  a.Clear();
  EXPECT_EQ(a.ItemCount(), 0);
  EXPECT_TRUE(ChunkedIntegerArray::Cursor(a, 0).AtEnd());
}
