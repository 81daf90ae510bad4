// A scattered read done as one plain read into a buffer whose bytes are then
// handed out to the spans: for files and platforms that cannot place the
// pieces themselves.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "storage/files/PlatformFile.h"

namespace pictavo::platform {

// The spans' total, or -1 when a length is negative or the total exceeds
// INT32_MAX.
inline int32_t ScatterTotal(const ReadSpan* spans, int32_t count) {
  if (count < 0) return -1;
  int64_t want = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (spans[i].Length < 0) return -1;
    want += spans[i].Length;
  }
  return want > std::numeric_limits<int32_t>::max() ? -1 : static_cast<int32_t>(want);
}

// read(buffer, bytes) returns the count moved or -1; so does this. bytes is
// the caller's buffer, kept between calls so that no call meets fresh memory.
template <class Read>
int32_t ReadThenScatter(const ReadSpan* spans, int32_t count, std::vector<uint8_t>& bytes, Read read) {
  const int32_t want = ScatterTotal(spans, count);
  if (want < 0) return -1;
  if (bytes.size() < static_cast<size_t>(want)) bytes.resize(static_cast<size_t>(want));
  const int32_t got = read(bytes.data(), want);
  if (got < 0) return -1;
  int32_t at = 0;
  for (int32_t i = 0; i < count && at < got; ++i) {
    const int32_t take = std::min(spans[i].Length, got - at);
    std::memcpy(spans[i].Data, bytes.data() + at, static_cast<size_t>(take));
    at += take;
  }
  return got;
}

}  // namespace pictavo::platform
