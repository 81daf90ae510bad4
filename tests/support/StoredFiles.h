// A stored file's whole content, as the tests compare it with what was
// written.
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

}  // namespace pictavo
