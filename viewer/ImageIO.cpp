#include "viewer/ImageIO.h"

#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <vector>

#include "common/Error.h"
#include "viewer/StreamAdapter.h"

namespace pictavo::viewer {

namespace {

// Owns one COM interface reference.
template <class T>
class ComRef {
public:
  ComRef() = default;
  ~ComRef() {
    if (FPtr) FPtr->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  T** Out() { return &FPtr; }
  T* operator->() const { return FPtr; }
  T* Get() const { return FPtr; }

private:
  T* FPtr = nullptr;
};

// COM for this thread for the length of one decoding, unless the host's
// thread already runs it in another model (which serves as well).
class ComScope {
public:
  ComScope() : FInitialised(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComScope() {
    if (FInitialised) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

private:
  bool FInitialised;
};

constexpr uint64_t kMaxPixels = uint64_t{1} << 26;

struct DecodedImage {
  UINT width = 0;
  UINT height = 0;
  std::vector<uint32_t> pixels;
};

// Premultiplied BGRA on white: white * (1 - alpha) adds 255 - alpha to each
// colour channel that already carries its alpha.
uint32_t OnWhite(uint32_t pbgra) {
  const uint32_t a = pbgra >> 24;
  const uint32_t b = std::min<uint32_t>(255, (pbgra & 0xFF) + 255 - a);
  const uint32_t g = std::min<uint32_t>(255, ((pbgra >> 8) & 0xFF) + 255 - a);
  const uint32_t r = std::min<uint32_t>(255, ((pbgra >> 16) & 0xFF) + 255 - a);
  return r << 16 | g << 8 | b;
}

// Every failure of the codecs means "not an image we can show": false.
bool Decode(IStream* source, DecodedImage& out) {
  ComRef<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(factory.Out()))))
    return false;
  ComRef<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoderFromStream(source, nullptr, WICDecodeMetadataCacheOnDemand, decoder.Out())))
    return false;
  ComRef<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder->GetFrame(0, frame.Out()))) return false;
  ComRef<IWICBitmapSource> converted;
  if (FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppPBGRA, frame.Get(), converted.Out()))) return false;
  UINT w = 0, h = 0;
  // A 32-bit process cannot hold every size a header may claim.
  if (FAILED(converted->GetSize(&w, &h)) || w == 0 || h == 0 || static_cast<uint64_t>(w) * h > kMaxPixels)
    return false;
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  if (FAILED(converted->CopyPixels(nullptr, w * 4, static_cast<UINT>(pixels.size() * 4),
                                   reinterpret_cast<BYTE*>(pixels.data()))))
    return false;
  for (auto& p : pixels) p = OnWhite(p);
  out = {w, h, std::move(pixels)};
  return true;
}

}  // namespace

bool ImageLoader::LoadFromStream(TStream& stream) {
  ComScope com;
  StreamAdapter adapter(stream);
  DecodedImage image;
  const bool decoded = Decode(&adapter, image);
  if (adapter.Failure()) std::rethrow_exception(adapter.Failure());
  if (decoded) FAttached.SetImage(static_cast<int>(image.width), static_cast<int>(image.height), std::move(image.pixels));
  return decoded;
}

}  // namespace pictavo::viewer
