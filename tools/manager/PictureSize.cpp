#include "tools/manager/PictureSize.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pictavo::manager {

namespace {

// A JPEG has a handful of segments before its frame header; a walk longer
// than this is damage, not a picture.
constexpr int kMaxJpegSegments = 512;

uint32_t Big16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t Big32(const uint8_t* p) { return Big16(p) << 16 | Big16(p + 2); }
uint32_t Little16(const uint8_t* p) { return static_cast<uint32_t>(p[1]) << 8 | p[0]; }
uint32_t Little32(const uint8_t* p) { return Little16(p + 2) << 16 | Little16(p); }

bool ReadAt(TStream& stream, int64_t at, uint8_t* buffer, int32_t count) {
  return stream.Seek(at, soBeginning) == at && stream.Read(buffer, count) == count;
}

std::optional<PictureSize> Sized(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  return PictureSize{width, height};
}

// Signature, IHDR's length and type, then its width and height.
std::optional<PictureSize> Png(const uint8_t* h) {
  if (Big32(h + 8) != 13 || std::memcmp(h + 12, "IHDR", 4) != 0) return std::nullopt;
  return Sized(Big32(h + 16), Big32(h + 20));
}

// The logical screen's size follows the six-byte signature.
std::optional<PictureSize> Gif(const uint8_t* h) { return Sized(Little16(h + 6), Little16(h + 8)); }

// BITMAPCOREHEADER (12 bytes, 16-bit sizes) or a later info header (signed
// 32-bit sizes; a negative height is a top-down picture).
std::optional<PictureSize> Bmp(const uint8_t* h) {
  const uint32_t info = Little32(h + 14);
  if (info == 12) return Sized(Little16(h + 18), Little16(h + 20));
  if (info < 40 || info > 1024) return std::nullopt;
  const auto width = static_cast<int32_t>(Little32(h + 18));
  const auto height = static_cast<int32_t>(Little32(h + 22));
  if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
  return Sized(static_cast<uint32_t>(width), static_cast<uint32_t>(height < 0 ? -height : height));
}

bool IsFrameHeader(uint8_t marker) {
  // SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the segments after SOI by their lengths up to the frame header,
// which holds precision, height, width.
std::optional<PictureSize> Jpeg(TStream& stream, int64_t size) {
  int64_t at = 2;
  for (int segment = 0; segment < kMaxJpegSegments; ++segment) {
    uint8_t m[9];
    if (at + 4 > size || !ReadAt(stream, at, m, 4) || m[0] != 0xFF) return std::nullopt;
    const uint8_t marker = m[1];
    if (marker == 0xFF) {  // fill byte before a marker
      at += 1;
      continue;
    }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // end, or scan data before any frame
    const uint32_t length = Big16(m + 2);
    if (length < 2) return std::nullopt;
    if (IsFrameHeader(marker)) {
      if (length < 7 || at + 9 > size || !ReadAt(stream, at, m, 9)) return std::nullopt;
      return Sized(Big16(m + 7), Big16(m + 5));
    }
    at += 2 + static_cast<int64_t>(length);
  }
  return std::nullopt;
}

}  // namespace

std::optional<PictureSize> ReadPictureSize(TStream& stream) {
  const int64_t size = stream.GetSize();
  std::array<uint8_t, 26> h{};
  if (size < 4 || !ReadAt(stream, 0, h.data(), static_cast<int32_t>(std::min<int64_t>(size, h.size()))))
    return std::nullopt;
  if (h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) return Jpeg(stream, size);
  if (size < static_cast<int64_t>(h.size())) return std::nullopt;
  if (std::memcmp(h.data(), "\x89PNG\r\n\x1A\n", 8) == 0) return Png(h.data());
  if (std::memcmp(h.data(), "GIF87a", 6) == 0 || std::memcmp(h.data(), "GIF89a", 6) == 0) return Gif(h.data());
  if (h[0] == 'B' && h[1] == 'M') return Bmp(h.data());
  return std::nullopt;
}

std::string DimensionsText(const PictureSize& size) {
  return std::to_string(size.Width) + " \xC3\x97 " + std::to_string(size.Height);
}

}  // namespace pictavo::manager
