// Stored files written in one piece and read back whole, as the tests
// compare them with what was written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "storage/format/OpenMode.h"

namespace pictavo {

inline std::vector<uint8_t> ReadStored(TSingleFileSystem& fs, const std::string& path,
                                       const std::string& password = {}) {
  TSFSFileStream s(&fs, path, kReadOnly, password);
  std::vector<uint8_t> out(static_cast<size_t>(s.GetSize()));
  s.SetPosition(0);
  if (!out.empty()) s.ReadBuffer(out.data(), static_cast<int32_t>(out.size()));
  return out;
}

// Writes a stored file through the streams, as the front ends do:
// compressed by its type (0 stores it plain), under its own password when one
// is given.
inline void WriteStored(TSingleFileSystem& fs, const std::string& path, const std::vector<uint8_t>& bytes,
                        uint8_t type, const std::string& password = {}) {
  TSFSFileStream s(&fs, path, kModeCreate, password, "", "", type);
  s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace pictavo
