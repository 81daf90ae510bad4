// Helpers shared by the file system tests: a storage in a temporary folder,
// whole-file writes and reads through handles, and the raw bytes of a page.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Error.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/Messages.h"

namespace pictavo::test {

inline std::vector<uint8_t> Bytes(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 8));
  return v;
}


inline void PutFile(TSingleFileSystem& fs, const std::string& name, const std::vector<uint8_t>& data,
                    const std::string& password = {}) {
  int32_t h = fs.FileOpen(name, 0xFFFF, password);
  ASSERT_GE(h, 0) << name;
  ASSERT_EQ(fs.FileWrite(h, data.data(), static_cast<int32_t>(data.size())), static_cast<int32_t>(data.size()));
  fs.FileClose(h);
}

inline std::vector<uint8_t> GetFile(TSingleFileSystem& fs, const std::string& name, const std::string& password = {}) {
  int32_t h = fs.FileOpen(name, 0, password);
  EXPECT_GE(h, 0) << name;
  if (h < 0) return {};
  int64_t size = fs.FileSeek(h, 2, 0);
  fs.FileSeek(h, 0, 0);
  std::vector<uint8_t> data(static_cast<size_t>(size));
  int32_t got = size ? fs.FileRead(h, data.data(), static_cast<int32_t>(size)) : 0;
  EXPECT_EQ(got, size);
  fs.FileClose(h);
  return data;
}

// Offset of page n in a one-part storage file without foreign bytes.
inline size_t PageAt(int32_t n) { return 280 + static_cast<size_t>(n) * 4096; }

}  // namespace pictavo::test
