// RIPEMD-256: the hash that turns every key text into a 32-byte cipher key.
// Two RIPEMD-128 lines run side by side on 64-byte blocks and trade one chaining
// word after each of their four rounds; the digest is all eight words, little-
// endian. Messages are padded as in MD4 (0x80, zeros, 64-bit little-endian bit
// count).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pictavo {

class THash_RipeMD256 {
public:
  static constexpr size_t kDigestSize = 32;
  static constexpr size_t kBlockSize = 64;
  using TDigest = std::array<uint8_t, kDigestSize>;

  THash_RipeMD256() { Init(); }
  ~THash_RipeMD256();
  THash_RipeMD256(const THash_RipeMD256&) = delete;
  THash_RipeMD256& operator=(const THash_RipeMD256&) = delete;

  void Init();
  void Update(const void* data, size_t size);
  // Pads, returns the digest and starts over, so the object can hash again.
  TDigest Final();

  static TDigest Digest(const void* data, size_t size);

private:
  void Transform(const uint8_t* block);

  uint32_t FState[8];
  uint8_t FBuffer[kBlockSize];
  size_t FBufferCount;
  uint64_t FByteCount;
};

}  // namespace pictavo
