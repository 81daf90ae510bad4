// A growable list of signed 32-bit integers: page lists, directory indexes,
// change flags and open counts. Capacity follows the shared growth policy of
// ArrayPolicy.h; Cursor is a spare value the array never touches (directory
// searches keep the position of the last element handed out in it).
#pragma once

#include <cstdint>
#include <vector>

#include "storage/engine/arrays/ArrayPolicy.h"

namespace pictavo {

class TIntegerArray {
public:
  TIntegerArray(int32_t initialCount, int32_t step, int32_t maxStep);

  int32_t ItemCount() const { return FItemCount; }
  // Resizes by the growth policy. Elements exposed again within the existing
  // capacity keep what they held; new storage is zero-filled.
  void SetItemCount(int32_t n);

  int32_t& operator[](int32_t i) { return FItems[static_cast<size_t>(i)]; }
  int32_t operator[](int32_t i) const { return FItems[static_cast<size_t>(i)]; }
  const int32_t* Data() const { return FItems.data(); }

  void Append(int32_t value);
  // An index at or past the old count puts the value last.
  void Insert(int32_t index, int32_t value);
  void Delete(int32_t index);
  // Apart from swapping neighbours, the element ends up just before the one
  // that stood at position to; to may be ItemCount.
  void Move(int32_t from, int32_t to);
  void Sort(bool ascending);

  int32_t Capacity() const { return FSteps.Capacity; }
  int32_t GrowStep() const { return FSteps.GrowStep; }
  int32_t ShrinkStep() const { return FSteps.ShrinkStep; }
  int32_t MaxStep() const { return FSteps.MaxStep; }

  int32_t Cursor = 0;

private:
  void CheckIndex(const char* operation, int32_t index, int32_t limit) const;
  void QuickSort(int32_t lo, int32_t hi, int sign);

  std::vector<int32_t> FItems;  // size() is the capacity
  int32_t FItemCount = 0;
  ArraySteps FSteps;
};

}  // namespace pictavo
