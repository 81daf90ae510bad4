/*
 * Keeps block records and their keys in two parallel vectors that are resized together, so index i
 * means the same block in both. Add grows the list by one and fills the new last slot;
 * FindPosition then searches the keys, which must be ascending.
 */
#include "storage/engine/arrays/TSFSHeadersArray.h"

#include <algorithm>
#include <string>

#include "common/Error.h"

namespace pictavo {

TSFSHeadersArray::TSFSHeadersArray() {
  FSteps.GrowStep = 100;
  FSteps.ShrinkStep = 100;
  FSteps.MaxStep = 10000;
}

TSFSHeadersArray::~TSFSHeadersArray() { SetItemCount(0); }

void TSFSHeadersArray::SetItemCount(int32_t n) {
  if (n < 0)
    throw Exception("TSFSHeadersArray.SetItemCount", "invalid count = " + std::to_string(n), ErrorKind::Damaged);
  const ArraySteps next = FSteps.Planned(FItemCount, n);
  if (next.Capacity != FSteps.Capacity) {
    const size_t cap = static_cast<size_t>(next.Capacity);
    const size_t keep = std::min(FKeys.size(), cap);
    // Both new vectors are allocated before either member changes, so a failed allocation leaves
    // the list as it was.
    std::vector<BlockRecord> headers(cap);
    std::vector<int64_t> keys(cap, 0);
    std::copy_n(FHeaders.begin(), keep, headers.begin());
    std::copy_n(FKeys.begin(), keep, keys.begin());
    FHeaders.swap(headers);
    FKeys.swap(keys);
  }
  FSteps = next;
  FItemCount = n;
}

void TSFSHeadersArray::Add(const BlockRecord& header, int64_t key) {
  SetItemCount(FItemCount + 1);
  FHeaders[static_cast<size_t>(FItemCount - 1)] = header;
  FKeys[static_cast<size_t>(FItemCount - 1)] = key;
}

int32_t TSFSHeadersArray::FindPosition(int64_t key) const {
  const int32_t n = FItemCount;
  if (n == 0) return 0;
  int32_t result = ProbeSearch(n, 0, [&](int32_t i) { return Sign3(key, Key(i)); });
  // Clamped before Key(result) is read. With keys 0, 100, 250, key 300 clamps 3 to 2; for key 120,
  // a search result of 2 steps back to 1.
  if (result >= n) result = n - 1;
  if (result > 0 && Key(result) > key) --result;
  return std::max(result, 0);
}

}  // namespace pictavo
