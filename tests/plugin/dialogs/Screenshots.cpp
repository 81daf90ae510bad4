// Takes the pictures of the dialogs that the documentation shows: each dialog
// is opened with sample parameters, photographed whole (frame and caption
// included) and closed. Usage: dialog-screenshots <output folder>.
#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <cstdio>
#include <string>
#include <vector>

#include "plugin/dialogs/ActionDialogs.h"
#include "tests/plugin/dialogs/DialogDriver.h"
#include "tests/plugin/dialogs/HostTexts.h"
#include "ui/AboutDialog.h"
#include "ui/PasswordPrompt.h"

namespace {

using namespace pictavo::testing;

// Holds one COM reference and releases it at the end of the scope. Out hands over the bare pointer
// to be filled without releasing an earlier one, so it is meant for one use on an empty holder.
template <class T>
class ComPtr {
public:
  ~ComPtr() {
    // Still null when an earlier step failed and this interface was never created.
    if (FP) FP->Release();
  }
  T** Out() { return &FP; }
  T* operator->() const { return FP; }
  T* Get() const { return FP; }

private:
  T* FP = nullptr;
};

// The whole window as top-down 32-bit BGRA pixels, opaque.
std::vector<BYTE> Photograph(HWND window, int& width, int& height) {
  RECT r;
  GetWindowRect(window, &r);
  width = r.right - r.left;
  height = r.bottom - r.top;
  BITMAPINFO info{};
  // The negative height puts the top row first, as the PNG encoder expects the rows. At 32 bits a
  // row is exactly width * 4 bytes with no padding, so 433 pixels take 1732 bytes.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  // Read from the screen: the frame and caption are there as the user sees them.
  HDC source = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(source);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // Copies what the screen shows at that place, so a window lying over the dialog would be in the
  // picture too.
  BitBlt(memory, 0, 0, width, height, source, r.left, r.top, SRCCOPY);
  // GDI may batch its drawing; the flush completes the copy before the bits are read directly.
  GdiFlush();
  // The bits belong to the bitmap and go away with it, so they are copied out before DeleteObject.
  std::vector<BYTE> pixels(static_cast<BYTE*>(bits), static_cast<BYTE*>(bits) + width * height * 4);
  // A bitmap cannot be deleted while it is selected into a device context.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, source);
  // Every fourth byte, from index 3 on, is alpha. The screen copy gives it no useful value, and at
  // 0 the pixel would be transparent in the PNG.
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0xFF;
  return pixels;
}

bool SavePng(HWND window, const std::string& path) {
  int width = 0, height = 0;
  std::vector<BYTE> pixels = Photograph(window, width, height);
  // Locals are destroyed in reverse order, so the frame is released first, then the encoder, the
  // stream and the factory.
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<IWICBitmapFrameEncode> frame;
  std::wstring widePath(path.begin(), path.end());
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  // Each step needs the one before it, and the chain stops at the first failure. SetPixelFormat
  // may put a different format into its argument, so the GUID is compared before BGRA bytes are
  // written. The frame has to be committed before the encoder.
  return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                    reinterpret_cast<void**>(factory.Out()))) &&
         SUCCEEDED(factory->CreateStream(stream.Out())) &&
         SUCCEEDED(stream->InitializeFromFilename(widePath.c_str(), GENERIC_WRITE)) &&
         SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Out())) &&
         SUCCEEDED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) &&
         SUCCEEDED(encoder->CreateNewFrame(frame.Out(), nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
         SUCCEEDED(frame->SetSize(width, height)) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
         IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA) &&
         SUCCEEDED(frame->WritePixels(height, width * 4, static_cast<UINT>(pixels.size()), pixels.data())) &&
         SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

// Opens one dialog, photographs it into folder\name and closes it.
bool Shoot(const std::string& caption, const std::function<void()>& open, const std::string& path,
           int closeId = IDCANCEL) {
  bool saved = false;
  RunWithDialog(caption, open, [&](HWND d) {
    // COM is set up per thread, and SavePng runs on the driver thread. Its interfaces are all
    // released when it returns, before CoUninitialize.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    SettlePainting(d);
    saved = SavePng(d, path);
    CoUninitialize();
    // Closes the dialog with a button it really has, so Shoot can return and the next dialog can
    // open.
    Click(GetDlgItem(d, closeId));
  });
  // Also reports FAILED when the dialog never appeared, since saved then keeps its initial value.
  std::printf("%s %s\n", saved ? "wrote" : "FAILED", path.c_str());
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dialog-screenshots <output folder>\n");
    return 2;
  }
  std::string folder = std::string(argv[1]) + "\\";
  HostTextLog log;
  auto ops = log.Ops([](char**) { return false; });
  ParamBlock init({"Rectangle1", "[PictureChanged]"});
  ParamBlock load({"Rectangle1", "C:\\Pictures\\holiday.pst", "", "2", "beach\\sunset.jpg"});
  ParamBlock clear({"Rectangle1"});
  std::string password = "";
  bool ok = true;
  ok &= Shoot("Plugin Properties", [&] { pictavo::dialogs::EditActionDialog(1, init.Get(), ops); },
              folder + "edit-init.png");
  ok &= Shoot("Plugin Properties", [&] { pictavo::dialogs::EditActionDialog(3, load.Get(), ops); },
              folder + "edit-load.png");
  ok &= Shoot("Plugin Properties", [&] { pictavo::dialogs::EditActionDialog(10, clear.Get(), ops); },
              folder + "edit-clear.png");
  ok &= Shoot("About", [] { pictavo::dialogs::ShowAboutDialog(); }, folder + "about.png", IDOK);
  ok &= Shoot("Password for \"sunset.jpg\"", [&] { pictavo::dialogs::AskFilePassword("sunset.jpg", password); },
              folder + "password.png");
  return ok ? 0 : 1;
}
