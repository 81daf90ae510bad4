// The width and height of a picture, read from its header alone: the first
// bytes of a PNG, GIF or BMP, or the markers of a JPEG up to its frame
// header (skipping the segments before it by their lengths, so that a large
// embedded thumbnail is never read). A stored file is outside input: every
// length read is checked against the stream, the walk through the markers
// is bounded, and a damaged or unknown header gives nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "storage/filesystem/streams/TStream.h"

namespace pictavo::manager {

struct PictureSize {
  uint32_t Width = 0, Height = 0;
};

// Reads from the stream's start; the position is left anywhere. Nothing when
// the content is none of the four formats or its header is damaged; a read
// error of the stream is raised as the stream raises it.
std::optional<PictureSize> ReadPictureSize(TStream& stream);

// "640 × 480" (UTF-8).
std::string DimensionsText(const PictureSize& size);

}  // namespace pictavo::manager
