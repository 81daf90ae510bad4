/*
 * Shows one image in a child window, zoomed, scrolled and centred as needed. SetImage and Blank
 * only change the stored pixels; Update then picks the zoom, has Layout fit the scroll bars and
 * repaints at once. The scroll offsets are in zoomed pixels and shared by Layout, Scroll, SetZoom
 * and Paint, so a zoom change has to go through Layout to bring them back into range. Window
 * messages reach the object through the pointer kept in the window's user data, and the methods
 * that can be called without a window test for a null handle first.
 */
#include "viewer/ImageView.h"

#include <algorithm>
#include <cmath>

#include "common/Error.h"

// The linker places this symbol at the module's load address, which is the value of its instance
// handle. It therefore names the module this code is linked into, even when that is a DLL.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace pictavo::viewer {

namespace {
constexpr char kClassName[] = "PictavoImageView";
constexpr COLORREF kBackground = RGB(255, 255, 255);

void RegisterViewClass() {
  WNDCLASSEXA wc{};
  // The class is registered once per module; later views find it here and leave.
  if (GetClassInfoExA(ModuleInstance(), kClassName, &wc)) return;
  wc.cbSize = sizeof(wc);
  // A size change invalidates the whole window, since centring and zoom can move every pixel.
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = ModuleInstance();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kClassName;
  if (!RegisterClassExA(&wc)) throw Exception("ImageView.Create", "cannot register the window class.");
}

bool AllowsHorizontal(TScrollStyle s) { return s == TScrollStyle::ssHorizontal || s == TScrollStyle::ssBoth; }
bool AllowsVertical(TScrollStyle s) { return s == TScrollStyle::ssVertical || s == TScrollStyle::ssBoth; }
}  // namespace

HINSTANCE ModuleInstance() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

ImageView::ImageView(HWND parent, int width, int height) {
  RegisterViewClass();
  // The class procedure is DefWindowProc so that the first messages (which
  // arrive before `this` is attached) need no special path.
  FHandle = CreateWindowExA(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width, height, parent,
                            nullptr, ModuleInstance(), nullptr);
  if (FHandle == nullptr) throw Exception("ImageView.Create", "cannot create the image view window.");
  // The pointer is stored before the procedure is switched, so WindowProc finds its object from
  // its first message on. The window keeps this address, so the object must stay where it is.
  SetWindowLongPtrA(FHandle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrA(FHandle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
}

ImageView::~ImageView() {
  // The window may already be gone with its parent; then the handle is null.
  if (FHandle != nullptr) {
    // With the pointer cleared, the messages DestroyWindow sends go to the default procedure and
    // no longer reach an object that is being destroyed.
    SetWindowLongPtrA(FHandle, GWLP_USERDATA, 0);
    DestroyWindow(FHandle);
  }
}

// The caller must supply width * height pixels, as the count is not checked here and Paint reads
// that many. The zoom stays and nothing is repainted until Update.
void ImageView::SetImage(int width, int height, std::vector<uint32_t> pixels) {
  FWidth = width;
  FHeight = height;
  FPixels = std::move(pixels);
  FScrollX = FScrollY = 0;
}

void ImageView::Blank() { std::fill(FPixels.begin(), FPixels.end(), 0x00FFFFFFu); }

int ImageView::ZoomedWidth() const { return static_cast<int>(std::lround(FWidth * FZoom)); }
int ImageView::ZoomedHeight() const { return static_cast<int>(std::lround(FHeight * FZoom)); }

void ImageView::Update() {
  if (FHandle == nullptr) return;
  RECT r;
  // The fit is measured on the whole window, not the client area, so scroll bars now showing do
  // not affect the zoom.
  GetWindowRect(FHandle, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (FWidth > 0 && FHeight > 0 && w > 0 && h > 0) {
    // The smaller ratio keeps the proportions and shows the whole image: 800 x 400 in a 400 x 300
    // window gives min(0.5, 0.75) = 0.5. That needs AutoShrink or AutoFit; with AutoStretch alone
    // the zoom stays as it was.
    const double fit = std::min(static_cast<double>(w) / FWidth, static_cast<double>(h) / FHeight);
    // "Larger" and "smaller" compare the image at its own size with the view.
    if (fit >= 1.0 && (AutoStretch || AutoFit)) FZoom = fit;
    if (fit <= 1.0 && (AutoShrink || AutoFit)) FZoom = fit;
  }
  Layout();
  InvalidateRect(FHandle, nullptr, FALSE);
  UpdateWindow(FHandle);
}

void ImageView::SetZoom(double zoom) {
  // Written as a negation so that NaN is refused too.
  if (!(zoom > 0) || FHandle == nullptr) return;
  RECT client;
  GetClientRect(FHandle, &client);
  // The image point at the centre of the client area, in image pixels (the
  // image's own centre along a side where it is smaller than the pane).
  const double cx = ZoomedWidth() < client.right ? FWidth / 2.0 : (FScrollX + client.right / 2.0) / FZoom;
  const double cy = ZoomedHeight() < client.bottom ? FHeight / 2.0 : (FScrollY + client.bottom / 2.0) / FZoom;
  // The centre had to be worked out with the old zoom. With a client width of 200, scroll 100 and
  // zoom 1 it is image point 200; at zoom 2 the new scroll becomes 400 - 100 = 300.
  FZoom = zoom;
  Layout();
  // Layout may have added or removed a bar, so the client size is read again.
  GetClientRect(FHandle, &client);
  FScrollX = static_cast<int>(std::lround(cx * FZoom - client.right / 2.0));
  FScrollY = static_cast<int>(std::lround(cy * FZoom - client.bottom / 2.0));
  // This second pass clamps the new offsets and moves the scroll bar thumbs to them.
  Layout();
  InvalidateRect(FHandle, nullptr, FALSE);
  UpdateWindow(FHandle);
}

void ImageView::SetNotice(const std::wstring& text) {
  if (text == FNotice) return;
  FNotice = text;
  if (FHandle != nullptr) InvalidateRect(FHandle, nullptr, FALSE);
}

void ImageView::SetScrollBars(TScrollStyle style) {
  // Stored before the handle test and before any bar is hidden, so a layout set off by the hiding
  // already follows the new style.
  FScrollBars = style;
  if (FHandle == nullptr) return;
  if (!AllowsHorizontal(style)) ShowScrollBar(FHandle, SB_HORZ, FALSE);
  if (!AllowsVertical(style)) ShowScrollBar(FHandle, SB_VERT, FALSE);
  Update();
}

// The scroll bars take room from the window; a bar appears only where the
// zoomed image is larger than what remains and the style allows it.
void ImageView::Layout() {
  // Showing or hiding a bar resizes the client area, and the resulting WM_SIZE leads through
  // Update back here; the flag stops that recursion.
  if (FHandle == nullptr || FInLayout) return;
  FInLayout = true;
  RECT r;
  GetWindowRect(FHandle, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  const int zw = ZoomedWidth(), zh = ZoomedHeight();
  bool horz = false, vert = false;
  // One bar can make the other necessary, hence two passes. With 17-pixel bars, a 100 x 150 image
  // in a 100 x 100 window first needs only the vertical bar; the second pass finds 100 > 83 and
  // adds the horizontal one.
  for (int pass = 0; pass < 2; ++pass) {
    horz = AllowsHorizontal(FScrollBars) && zw > w - (vert ? GetSystemMetrics(SM_CXVSCROLL) : 0);
    vert = AllowsVertical(FScrollBars) && zh > h - (horz ? GetSystemMetrics(SM_CYHSCROLL) : 0);
  }
  ShowScrollBar(FHandle, SB_HORZ, horz);
  ShowScrollBar(FHandle, SB_VERT, vert);
  RECT client;
  GetClientRect(FHandle, &client);
  FScrollX = std::clamp(FScrollX, 0, std::max(0, zw - static_cast<int>(client.right)));
  FScrollY = std::clamp(FScrollY, 0, std::max(0, zh - static_cast<int>(client.bottom)));
  SCROLLINFO si{sizeof(si), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
  if (horz) {
    // The range is inclusive, so 300 pixels run from 0 to 299. With a page of 100 the furthest
    // position is 200, the same limit as the clamp above.
    si.nMax = zw - 1;
    si.nPage = client.right;
    si.nPos = FScrollX;
    SetScrollInfo(FHandle, SB_HORZ, &si, TRUE);
  }
  if (vert) {
    si.nMax = zh - 1;
    si.nPage = client.bottom;
    si.nPos = FScrollY;
    SetScrollInfo(FHandle, SB_VERT, &si, TRUE);
  }
  FInLayout = false;
}

void ImageView::Scroll(int bar, int code) {
  SCROLLINFO si{sizeof(si), SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(FHandle, bar, &si);
  int pos = si.nPos;
  switch (code) {
    case SB_LINEUP: pos -= 16; break;
    case SB_LINEDOWN: pos += 16; break;
    case SB_PAGEUP: pos -= static_cast<int>(si.nPage); break;
    case SB_PAGEDOWN: pos += static_cast<int>(si.nPage); break;
    case SB_THUMBTRACK:
    // nTrackPos carries the full 32-bit position, while the message itself holds only 16 bits.
    case SB_THUMBPOSITION: pos = si.nTrackPos; break;
    case SB_TOP: pos = si.nMin; break;
    // This overshoots by nearly a page; the clamp below brings it back to the last valid position.
    case SB_BOTTOM: pos = si.nMax; break;
    default: return;
  }
  pos = std::clamp(pos, 0, std::max(0, si.nMax + 1 - static_cast<int>(si.nPage)));
  (bar == SB_HORZ ? FScrollX : FScrollY) = pos;
  si.fMask = SIF_POS;
  si.nPos = pos;
  SetScrollInfo(FHandle, bar, &si, TRUE);
  InvalidateRect(FHandle, nullptr, FALSE);
}

// The notice in the system's dialog font, grey, wrapped to the pane and
// centred both ways.
void ImageView::PaintNotice(HDC dc, const RECT& client) {
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  const UINT format = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX;
  // The minimum of 9 keeps the box at least one pixel wide in a very narrow pane.
  RECT box{8, 0, std::max<LONG>(9, client.right - 8), client.bottom};
  // DT_CALCRECT draws nothing: it measures the wrapped text and resizes the box. The box is then
  // rebuilt at full width, so that DT_CENTER centres within the pane.
  DrawTextW(dc, FNotice.c_str(), static_cast<int>(FNotice.size()), &box, format | DT_CALCRECT);
  const LONG height = box.bottom - box.top;
  box = {8, (client.bottom - height) / 2, std::max<LONG>(9, client.right - 8), (client.bottom - height) / 2 + height};
  DrawTextW(dc, FNotice.c_str(), static_cast<int>(FNotice.size()), &box, format);
  SelectObject(dc, oldFont);
}

// Painted off screen and copied in one piece, so the white background and
// the image never flicker against each other.
void ImageView::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(FHandle, &ps);
  RECT client;
  GetClientRect(FHandle, &client);
  const int cw = client.right, ch = client.bottom;
  if (cw > 0 && ch > 0) {
    HDC mem = CreateCompatibleDC(dc);
    // Made from the window's DC, because a new memory DC holds a monochrome bitmap and would yield
    // another one.
    HBITMAP bmp = CreateCompatibleBitmap(dc, cw, ch);
    HGDIOBJ old = SelectObject(mem, bmp);
    HBRUSH white = CreateSolidBrush(kBackground);
    FillRect(mem, &client, white);
    DeleteObject(white);
    if (!FNotice.empty()) {
      PaintNotice(mem, client);
    } else if (FWidth > 0 && FHeight > 0) {
      const int zw = ZoomedWidth(), zh = ZoomedHeight();
      // An image narrower than the pane is centred, 200 in 300 starting at 50; otherwise it is
      // shifted left by the scroll offset.
      const int x = zw < cw ? (cw - zw) / 2 : -FScrollX;
      const int y = zh < ch ? (ch - zh) / 2 : -FScrollY;
      BITMAPINFO bi{};
      bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
      bi.bmiHeader.biWidth = FWidth;
      // A negative height marks the rows as running from the top down, as SetImage receives them.
      bi.bmiHeader.biHeight = -FHeight;
      bi.bmiHeader.biPlanes = 1;
      bi.bmiHeader.biBitCount = 32;
      bi.bmiHeader.biCompression = BI_RGB;
      SetStretchBltMode(mem, zw < FWidth ? HALFTONE : COLORONCOLOR);
      // HALFTONE mode requires the brush origin to be set after it is chosen.
      SetBrushOrgEx(mem, 0, 0, nullptr);
      StretchDIBits(mem, x, y, zw, zh, 0, 0, FWidth, FHeight, FPixels.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
    }
    BitBlt(dc, 0, 0, cw, ch, mem, 0, 0, SRCCOPY);
    // The bitmap must leave the DC before it can be deleted.
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
  }
  EndPaint(FHandle, &ps);
}

LRESULT ImageView::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: Paint(); return 0;
    // Claims the erasing as done, since Paint covers the whole client area itself.
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: Update(); return 0;
    case WM_HSCROLL: Scroll(SB_HORZ, LOWORD(wParam)); return 0;
    case WM_VSCROLL: Scroll(SB_VERT, LOWORD(wParam)); return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: return 0;  // handled: no zoom, no scrolling, not passed on
    case WM_NCDESTROY: FHandle = nullptr; break;
  }
  return DefWindowProcA(FHandle, msg, wParam, lParam);
}

LRESULT CALLBACK ImageView::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<ImageView*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);
  try {
    return self->HandleMessage(msg, wParam, lParam);
  } catch (...) {
    // A window procedure must not let an error unwind through the system.
    return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

}  // namespace pictavo::viewer
