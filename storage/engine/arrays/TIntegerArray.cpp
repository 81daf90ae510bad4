#include "storage/engine/arrays/TIntegerArray.h"

#include <algorithm>
#include <utility>

#include "common/Error.h"

namespace pictavo {

TIntegerArray::TIntegerArray(int32_t initialCount, int32_t step, int32_t maxStep) {
  FSteps.GrowStep = step;
  FSteps.ShrinkStep = step;
  FSteps.MaxStep = maxStep;
  SetItemCount(initialCount);
}

void TIntegerArray::SetItemCount(int32_t n) {
  if (n < 0) throw Exception("TIntegerArray.SetItemCount", "invalid count = " + std::to_string(n), ErrorKind::Damaged);
  const ArraySteps next = FSteps.Planned(FItemCount, n);
  if (next.Capacity != FSteps.Capacity) {
    std::vector<int32_t> items(static_cast<size_t>(next.Capacity), 0);
    std::copy_n(FItems.begin(), std::min(FItems.size(), items.size()), items.begin());
    FItems.swap(items);
  }
  FSteps = next;
  FItemCount = n;
}

void TIntegerArray::Append(int32_t value) {
  SetItemCount(FItemCount + 1);
  FItems[static_cast<size_t>(FItemCount - 1)] = value;
}

void TIntegerArray::Insert(int32_t index, int32_t value) {
  if (index < 0) CheckIndex("Insert", index, FItemCount);
  SetItemCount(FItemCount + 1);
  const int32_t last = FItemCount - 1;
  if (index < last) {
    std::copy_backward(FItems.begin() + index, FItems.begin() + last, FItems.begin() + last + 1);
    FItems[static_cast<size_t>(index)] = value;
  } else {
    FItems[static_cast<size_t>(last)] = value;
  }
}

void TIntegerArray::Delete(int32_t index) {
  CheckIndex("Delete", index, FItemCount - 1);
  std::copy(FItems.begin() + index + 1, FItems.begin() + FItemCount, FItems.begin() + index);
  SetItemCount(FItemCount - 1);
}

void TIntegerArray::Move(int32_t from, int32_t to) {
  CheckIndex("Move", from, FItemCount - 1);
  CheckIndex("Move", to, FItemCount);
  auto at = [this](int32_t i) { return FItems.begin() + i; };
  if (from == to) return;
  if (from - to == 1 || to - from == 1) {
    std::swap(FItems[static_cast<size_t>(from)], FItems[static_cast<size_t>(to)]);
  } else if (to > from) {
    std::rotate(at(from), at(from + 1), at(to));
  } else {
    std::rotate(at(to), at(from), at(from + 1));
  }
}

// Indexes come from the engine's own bookkeeping; a bad one means a damaged
// table, which must not turn into a write outside the storage.
void TIntegerArray::CheckIndex(const char* operation, int32_t index, int32_t limit) const {
  if (index < 0 || index > limit)
    throw Exception(
        std::string("TIntegerArray.") + operation,
        "index out of range, index = " + std::to_string(index) + ", itemCount = " + std::to_string(FItemCount),
        ErrorKind::Damaged);
}

void TIntegerArray::Sort(bool ascending) {
  if (FItemCount < 2) return;
  QuickSort(0, FItemCount - 1, ascending ? 1 : -1);
}

// The partition steps are fixed, so equal inputs always give equal outputs.
// The smaller side is handled by recursion and the larger by the loop, which
// keeps the stack depth logarithmic whatever the data; the two sides are
// disjoint, so the order in which they are sorted does not change the result.
void TIntegerArray::QuickSort(int32_t lo, int32_t hi, int sign) {
  auto cmp = [sign](int32_t a, int32_t b) { return sign * Sign3(a, b); };
  for (;;) {
    int32_t i = lo;
    int32_t j = hi;
    const int32_t pivot = FItems[static_cast<size_t>(lo + (hi - lo) / 2)];
    while (i <= j) {
      while (cmp(FItems[static_cast<size_t>(i)], pivot) < 0 && i < hi) ++i;
      while (cmp(FItems[static_cast<size_t>(j)], pivot) > 0 && j > 0) --j;
      if (i <= j) {
        std::swap(FItems[static_cast<size_t>(i)], FItems[static_cast<size_t>(j)]);
        ++i;
        --j;
      }
    }
    if (lo < j && j == hi) throw Exception("SFSEngine - Sorting error in TIntegerArray");
    const bool left = lo < j;
    const bool right = i < hi;
    if (left && right) {
      if (j - lo < hi - i) {
        QuickSort(lo, j, sign);
        lo = i;
      } else {
        QuickSort(i, hi, sign);
        hi = j;
      }
    } else if (left) {
      hi = j;
    } else if (right) {
      lo = i;
    } else {
      return;
    }
  }
}

}  // namespace pictavo
