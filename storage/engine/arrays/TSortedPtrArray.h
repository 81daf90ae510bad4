// A list of (signed 32-bit key, object reference) pairs in ascending key order:
// the page-map caches and the open-file handle table. The array does not own
// the objects; their owners free them. Insertions go to the position the probe
// search gives, which keeps the keys ascending; duplicate keys are not refused.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Error.h"
#include "storage/engine/arrays/ArrayPolicy.h"

namespace pictavo {

template <class T>
class TSortedPtrArray {
public:
  TSortedPtrArray(int32_t initialCount, int32_t step, int32_t maxStep) {
    FSteps.GrowStep = step;
    FSteps.ShrinkStep = step;
    FSteps.MaxStep = maxStep;
    SetItemCount(initialCount);
  }

  int32_t ItemCount() const { return FItemCount; }
  void SetItemCount(int32_t n);

  int32_t Key(int32_t i) const { return FKeys[static_cast<size_t>(i)]; }
  T* Value(int32_t i) const { return FValues[static_cast<size_t>(i)]; }

  // With distinct keys: the index of the first key >= key, ItemCount when none.
  int32_t Search(int32_t key) const {
    if (FItemCount == 0) return 0;
    return ProbeSearch(FItemCount, FItemCount, [&](int32_t i) { return Sign3(key, Key(i)); });
  }
  int32_t IndexOf(int32_t key) const {
    const int32_t p = Search(key);
    return p >= 0 && p < FItemCount && Key(p) == key ? p : -1;
  }
  T* Find(int32_t key) const {
    const int32_t p = IndexOf(key);
    return p < 0 ? nullptr : Value(p);
  }

  void InsertAt(int32_t index, int32_t key, T* value);
  void Add(int32_t key, T* value);
  void DeleteAt(int32_t index);
  // Removes the pair; the object is not freed.
  void Delete(int32_t key);
  int32_t NewKey() { return ++FLastKey; }

  int32_t Capacity() const { return FSteps.Capacity; }

private:
  int32_t FLastKey = -1;
  ArraySteps FSteps;
  std::vector<int32_t> FKeys;  // size() is the capacity, as for FValues
  std::vector<T*> FValues;
  int32_t FItemCount = 0;
};

template <class T>
void TSortedPtrArray<T>::SetItemCount(int32_t n) {
  if (n < 0)
    throw Exception("TSortedPtrArray.SetItemCount", "invalid count = " + std::to_string(n), ErrorKind::Damaged);
  const ArraySteps next = FSteps.Planned(FItemCount, n);
  if (next.Capacity != FSteps.Capacity) {
    const size_t cap = static_cast<size_t>(next.Capacity);
    const size_t keep = std::min(FKeys.size(), cap);
    std::vector<int32_t> keys(cap, 0);
    std::vector<T*> values(cap, nullptr);
    std::copy_n(FKeys.begin(), keep, keys.begin());
    std::copy_n(FValues.begin(), keep, values.begin());
    FKeys.swap(keys);
    FValues.swap(values);
  }
  FSteps = next;
  FItemCount = n;
}

template <class T>
void TSortedPtrArray<T>::InsertAt(int32_t index, int32_t key, T* value) {
  if (index < 0)
    throw Exception("TSortedPtrArray.InsertAt", "index out of range, index = " + std::to_string(index),
                    ErrorKind::Damaged);
  SetItemCount(FItemCount + 1);
  const int32_t last = FItemCount - 1;
  if (index > last) index = last;
  std::copy_backward(FKeys.begin() + index, FKeys.begin() + last, FKeys.begin() + last + 1);
  std::copy_backward(FValues.begin() + index, FValues.begin() + last, FValues.begin() + last + 1);
  FKeys[static_cast<size_t>(index)] = key;
  FValues[static_cast<size_t>(index)] = value;
}

template <class T>
void TSortedPtrArray<T>::Add(int32_t key, T* value) {
  int32_t position = 0;
  if (FItemCount == 1)
    position = key >= Key(0) ? 1 : 0;
  else if (FItemCount > 1)
    position = Search(key);
  InsertAt(position, key, value);
}

template <class T>
void TSortedPtrArray<T>::DeleteAt(int32_t index) {
  if (index < 0 || index >= FItemCount)
    throw Exception("TSortedPtrArray.DeleteAt", "index out of range, index = " + std::to_string(index),
                    ErrorKind::Damaged);
  std::copy(FKeys.begin() + index + 1, FKeys.begin() + FItemCount, FKeys.begin() + index);
  std::copy(FValues.begin() + index + 1, FValues.begin() + FItemCount, FValues.begin() + index);
  SetItemCount(FItemCount - 1);
}

template <class T>
void TSortedPtrArray<T>::Delete(int32_t key) {
  if (FItemCount == 0) throw Exception("TSortedPtrArray.Delete", "no elements in array!", ErrorKind::Damaged);
  const int32_t p = IndexOf(key);
  if (p < 0)
    throw Exception(
        "TSortedPtrArray.Delete",
        "element not found, key = " + std::to_string(key) + ", itemCount = " + std::to_string(FItemCount) + "!",
        ErrorKind::Damaged);
  DeleteAt(p);
}

}  // namespace pictavo
