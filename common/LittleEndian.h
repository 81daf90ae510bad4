// Little-endian loads and stores: the byte order of every integer in a stored
// record (storage header, page header, directory entry, page map, password
// record, part header, stream and block records), of the hash's message words
// and of the PPMd model's records. The pointer needs no alignment.
//
// On a little-endian host each access is one unaligned move (the compilers
// turn the fixed-size memcpy into it), so the hot loops of the checksums, the
// hash and the PPMd model may use these as freely as a plain load; a
// big-endian host reverses the bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pictavo::le {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "mixed-endian hosts are not supported");

namespace detail {

template <typename T>
constexpr T ReverseBytes(T v) {
  T r = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    r = static_cast<T>(r << 8 | (v & 0xFF));
    v = static_cast<T>(v >> 8);
  }
  return r;
}

template <typename T>
inline T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = ReverseBytes(v);
  return v;
}

template <typename T>
inline void Store(uint8_t* p, T v) {
  if constexpr (std::endian::native == std::endian::big) v = ReverseBytes(v);
  std::memcpy(p, &v, sizeof v);
}

}  // namespace detail

inline uint16_t GetU16(const uint8_t* p) { return detail::Load<uint16_t>(p); }
inline uint32_t GetU32(const uint8_t* p) { return detail::Load<uint32_t>(p); }
inline uint64_t GetU64(const uint8_t* p) { return detail::Load<uint64_t>(p); }
inline int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }
inline int64_t GetI64(const uint8_t* p) { return static_cast<int64_t>(GetU64(p)); }

inline void PutU16(uint8_t* p, uint16_t v) { detail::Store(p, v); }
inline void PutU32(uint8_t* p, uint32_t v) { detail::Store(p, v); }
inline void PutU64(uint8_t* p, uint64_t v) { detail::Store(p, v); }
inline void PutI32(uint8_t* p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }
inline void PutI64(uint8_t* p, int64_t v) { PutU64(p, static_cast<uint64_t>(v)); }

}  // namespace pictavo::le
