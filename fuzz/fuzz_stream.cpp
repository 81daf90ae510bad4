// Input: four control bytes, then the stored bytes of one file. The bytes are
// stored raw in a storage kept in memory (usually a compressed file's header
// and block chain, damaged), opened through the caller's stream and read in
// pieces whose size the first control byte picks, then sought to and read at
// positions the other three pick, from every origin.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Error.h"
#include "fuzz/FuzzSupport.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "storage/filesystem/streams/SFSUserFileStream.h"

using namespace pictavo;

namespace {
constexpr int64_t kMaxRead = 1 << 20;

TSingleFileSystem& FileSystem() {
  static fuzz::MemoryVolume volume;
  static TSingleFileSystem fs(volume.Name("stream.sfs"), 0xFFFF, "", "", "", 0, volume);
  return fs;
}

void Exercise(TSingleFileSystem& fs, const uint8_t* control) {
  TSFSFileStream stream(&fs, "\\f", 0);
  const int64_t size = stream.GetSize();
  const int32_t piece = 64 + control[0] * 256;
  std::vector<uint8_t> buffer(static_cast<size_t>(piece));
  int64_t done = 0;
  for (int32_t got; done < kMaxRead && (got = stream.Read(buffer.data(), piece)) > 0;) done += got;
  for (int i = 1; i < 4; ++i) {
    const int64_t at = size <= 0 ? control[i] : (size * control[i]) / 255;
    const uint16_t origin = static_cast<uint16_t>(control[i] % 3);
    const int64_t offset = origin == 0 ? at : origin == 1 ? at - stream.Position() : at - size;
    stream.Seek(offset, origin);
    stream.Read(buffer.data(), std::min<int32_t>(piece, 4096));
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  TSingleFileSystem& fs = FileSystem();
  {
    TSFSUserFileStream raw(&fs, "\\f", 0xFFFF);
    raw.WriteBuffer(data + 4, static_cast<int32_t>(size - 4));
  }
  try {
    Exercise(fs, data);
  } catch (const Exception&) {
  }
  return 0;
}
