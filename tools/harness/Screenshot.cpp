/*
 * Copies a window's client area into memory with GDI and encodes it as a PNG file through the
 * Windows Imaging Component. The pixels go from capture to encoder without conversion, so both
 * must keep the same layout of four bytes a pixel. COM must already be initialised on the calling
 * thread, and a failed check ends the work with an exception.
 */
#include "tools/harness/Screenshot.h"

#include <objbase.h>
#include <wincodec.h>

#include <vector>

#include "common/Error.h"

namespace pictavo::harness {

namespace {

// Holds one COM reference and gives it back on scope exit, also when a check throws. Locals die in
// reverse order, so the frame goes before its encoder and the factory last.
template <class T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
};

void Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) throw Exception(std::string("Screenshot - ") + what + " failed.");
}

// The window's pixels as top-down BGRA, read from what is on screen.
std::vector<uint8_t> Capture(HWND window, int& width, int& height) {
  RECT r;
  GetClientRect(window, &r);
  // A client rectangle starts at 0,0, so its right and bottom are the size.
  width = r.right;
  height = r.bottom;
  if (width <= 0 || height <= 0) throw Exception("Screenshot - the window has no area.");
  HDC screen = GetDC(window);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = width;
  // A negative height puts the top row first, the order in which WritePixels takes rows.
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  // GDI may batch drawing calls; the copy must be finished before the bits are read directly.
  GdiFlush();
  // Copied out now because deleting the bitmap frees its bits. Rows of 32-bit pixels need no
  // padding.
  std::vector<uint8_t> pixels(static_cast<const uint8_t*>(bits),
                              static_cast<const uint8_t*>(bits) + static_cast<size_t>(width) * height * 4);
  // A bitmap must be deselected before it can be deleted.
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(window, screen);
  // GDI does not maintain the alpha byte, so bytes 3, 7, 11 and so on are set to opaque.
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  return pixels;
}

}  // namespace

void SaveWindowPng(HWND window, const std::string& fileName) {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels = Capture(window, width, height);
  Released<IWICImagingFactory> factory;
  Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                         reinterpret_cast<void**>(&factory.p)),
        "creating the codec factory");
  Released<IWICStream> stream;
  Check(factory.p->CreateStream(&stream.p), "creating the stream");
  std::wstring wide(fileName.begin(), fileName.end());
  Check(stream.p->InitializeFromFilename(wide.c_str(), GENERIC_WRITE), "opening the file");
  Released<IWICBitmapEncoder> encoder;
  Check(factory.p->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder.p), "creating the encoder");
  Check(encoder.p->Initialize(stream.p, WICBitmapEncoderNoCache), "starting the encoder");
  Released<IWICBitmapFrameEncode> frame;
  Check(encoder.p->CreateNewFrame(&frame.p, nullptr), "creating the frame");
  Check(frame.p->Initialize(nullptr), "starting the frame");
  Check(frame.p->SetSize(width, height), "sizing the frame");
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  Check(frame.p->SetPixelFormat(&format), "choosing the pixel format");
  // SetPixelFormat writes back the format the encoder will really use, which may differ from the
  // one requested.
  if (!IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA)) throw Exception("Screenshot - the encoder wants another format.");
  // A window of 200 by 100 gives rows of 800 bytes and a buffer of 80000.
  Check(frame.p->WritePixels(height, width * 4, static_cast<UINT>(pixels.size()), pixels.data()), "writing pixels");
  // The frame has to be committed before the encoder.
  Check(frame.p->Commit(), "finishing the frame");
  Check(encoder.p->Commit(), "finishing the file");
}

}  // namespace pictavo::harness
