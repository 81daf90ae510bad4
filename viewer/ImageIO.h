// The image input/output object: decodes one image from a stream into an
// image view through the platform's codec framework, which tells the format
// from the content (JPEG, PNG, GIF, BMP, TIFF, ICO). The first frame is taken;
// transparent parts are composited on white.
#pragma once

#include "storage/filesystem/streams/TStream.h"
#include "viewer/ImageView.h"

namespace pictavo::viewer {

class ImageLoader {
public:
  explicit ImageLoader(ImageView& attached) : FAttached(attached) {}

  // Reads the stream from its position. An image the codecs cannot decode
  // leaves the view as it was and is no error; an error raised by the stream
  // itself (a damaged storage) is raised again here. True when an image was
  // decoded into the view.
  bool LoadFromStream(TStream& stream);

private:
  ImageView& FAttached;
};

}  // namespace pictavo::viewer
