#include "viewer/ViewerForm.h"

#include "common/Error.h"

namespace pictavo::viewer {

namespace {
constexpr char kClassName[] = "PictavoViewerForm";

void RegisterFormClass() {
  WNDCLASSEXA wc{};
  if (GetClassInfoExA(ModuleInstance(), kClassName, &wc)) return;
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = ModuleInstance();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  if (!RegisterClassExA(&wc)) throw Exception("TDM.Create", "cannot register the window class.");
}
}  // namespace

TDM::TDM(HWND parent) {
  RegisterFormClass();
  if (!IsWindow(parent)) throw Exception("TDM.Create", "the parent window does not exist.");
  FHandle = CreateWindowExA(0, kClassName, "", WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, kDesignWidth,
                            kDesignHeight, parent, nullptr, ModuleInstance(), nullptr);
  if (FHandle == nullptr) throw Exception("TDM.Create", "cannot create the viewer window.");
  SetWindowLongPtrA(FHandle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrA(FHandle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
  try {
    FImage = std::make_unique<ImageView>(FHandle, kDesignWidth, kDesignHeight);
  } catch (...) {
    DestroyWindow(FHandle);
    throw;
  }
  FImageIO = std::make_unique<ImageLoader>(*FImage);
}

TDM::~TDM() {
  // The loader was built on a reference to the view, so it goes first.
  FImageIO.reset();
  FImage.reset();
  // The host may have destroyed its object window, and ours with it.
  if (FHandle != nullptr) {
    // With the pointer cleared, messages sent during DestroyWindow go to DefWindowProcA instead of
    // this half-destroyed object.
    SetWindowLongPtrA(FHandle, GWLP_USERDATA, 0);
    DestroyWindow(FHandle);
  }
}

void TDM::FillParent() {
  if (FHandle == nullptr) return;
  RECT r{};
  GetClientRect(GetParent(FHandle), &r);
  SetWindowPos(FHandle, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_SHOWWINDOW);
}

bool TDM::HandleMessage(UINT msg, WPARAM, LPARAM lParam, LRESULT& result) {
  switch (msg) {
    case WM_SIZE:
      // The low word is the width and the high word the height: 0x013A01F3 gives 499 by 314.
      if (FImage && FImage->Handle()) MoveWindow(FImage->Handle(), 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      result = 0;
      return true;
    case WM_NCDESTROY:
      // Returning false still lets DefWindowProcA finish the message.
      FHandle = nullptr;
      return false;
  }
  return false;
}

LRESULT CALLBACK TDM::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<TDM*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  LRESULT result = 0;
  try {
    if (self != nullptr && self->HandleMessage(msg, wParam, lParam, result)) return result;
  } catch (...) {
    // A window procedure must not let an error unwind through the system.
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

bool TPictavoH::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (msg == kHostResizeMessage) {
    // Other LParam values are also answered with 0, but change nothing.
    if (lParam == kResizeToParent) FillParent();
    result = 0;
    return true;
  }
  return TDM::HandleMessage(msg, wParam, lParam, result);
}

}  // namespace pictavo::viewer
