// Input: one byte for the compression type (taken modulo 10), two bytes for
// the block's recorded unpacked length, then the packed block. A block that
// decodes must stay within the recorded length; one that decodes to a few
// KiB is compressed again with its type and must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "compression/block/BlockCompression.h"

using namespace pictavo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1u << 21)) return 0;
  const uint8_t type = data[0] % 10;
  // Small lengths exactly, large ones in steps of 64 up to 2 MiB.
  const uint16_t v = static_cast<uint16_t>(data[1] | data[2] << 8);
  const int32_t expected = (v & 0x8000) ? (v & 0x7FFF) * 64 : v;
  std::unique_ptr<uint8_t[]> output;
  int32_t length = expected;
  const bool ok = DecompressBlock(data + 3, static_cast<int32_t>(size - 3), output, length, type) == BlockResult::Ok;
  if (!ok) {
    if (output || length != 0) std::abort();
    return 0;
  }
  if (length < 0 || length > expected || (length > 0 && !output)) std::abort();
  // Touch every byte produced, so that the sanitizers see a short buffer.
  volatile uint8_t sink = 0;
  for (int32_t i = 0; i < length; ++i) sink = sink ^ output[i];

  if (length > 0 && length <= 4096) {
    std::unique_ptr<uint8_t[]> packed, back;
    int32_t packedLength = 0;
    if (CompressBlock(output.get(), length, packed, packedLength, type) != BlockResult::Ok) std::abort();
    int32_t backLength = length;
    if (DecompressBlock(packed.get(), packedLength, back, backLength, type) != BlockResult::Ok || backLength != length ||
        std::memcmp(back.get(), output.get(), static_cast<size_t>(length)) != 0)
      std::abort();
  }
  return 0;
}
