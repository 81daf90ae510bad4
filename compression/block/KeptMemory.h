// Working memory that a coder keeps from one block to the next. Fresh memory
// costs a page fault per 4 KiB touched, which for the bzip2 coders was an
// eighth (packing) to a half (unpacking) of their processor time; memory
// read at scattered places also misses the address translation cache less in
// huge pages. Grown when asked for more, never shrunk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pictavo {

class KeptMemory {
public:
  KeptMemory() = default;
  KeptMemory(const KeptMemory&) = delete;
  KeptMemory& operator=(const KeptMemory&) = delete;
  ~KeptMemory() { Release(); }

  // At least `bytes`, 64-byte aligned, contents undefined (what the last
  // user left); nullptr when the memory cannot be had. Pieces of 1 MiB and
  // more lie in huge pages where the system gives them.
  uint8_t* Get(size_t bytes);
  uint8_t* Base() const { return base_; }
  size_t Bytes() const { return bytes_; }

private:
  void Release();

  void* mapping_ = nullptr;  // a huge-page mapping, or
  size_t mapped_ = 0;
  uint8_t* heap_ = nullptr;  // heap memory, base_ aligned within it
  uint8_t* base_ = nullptr;
  size_t bytes_ = 0;
};

}  // namespace pictavo
