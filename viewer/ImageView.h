// The image view: a window that shows one 32-bit image on a white background
// with no border and the arrow cursor. It offers the settings the display
// actions change: the scroll bars it may show, and AutoFit, AutoShrink and
// AutoStretch, which choose the zoom whenever Update runs. The mouse wheel
// neither zooms nor scrolls it.
//
// A front end that offers more (the storage manager's preview) may set the
// zoom itself and show a line of text in place of the image; the plug-in's
// viewers never do, and look and behave the same either way.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pictavo::viewer {

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class ImageView {
public:
  ImageView(HWND parent, int width, int height);
  ~ImageView();
  ImageView(const ImageView&) = delete;
  ImageView& operator=(const ImageView&) = delete;

  HWND Handle() const { return FHandle; }

  // pixels: width * height values 0x00RRGGBB, top row first.
  void SetImage(int width, int height, std::vector<uint32_t> pixels);
  // Fills the image with the background colour; its size stays.
  void Blank();
  // Chooses the zoom from the Auto flags, lays out the scroll bars, repaints.
  void Update();

  TScrollStyle ScrollBars() const { return FScrollBars; }
  // Removes at once each scroll bar the new style does not allow.
  void SetScrollBars(TScrollStyle style);

  bool AutoFit = false;
  bool AutoShrink = false;
  bool AutoStretch = false;

  double Zoom() const { return FZoom; }
  // Sets the zoom (greater than 0), keeping the point at the centre of what
  // is shown where it is, and repaints. The Auto flags choose the zoom again
  // at the next Update: a caller that wants its own zoom turns them off.
  void SetZoom(double zoom);
  // A text painted centred on the background in place of the image while
  // it is not empty.
  const std::wstring& Notice() const { return FNotice; }
  void SetNotice(const std::wstring& text);
  int ImageWidth() const { return FWidth; }
  int ImageHeight() const { return FHeight; }

private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void Layout();
  void Paint();
  void PaintNotice(HDC dc, const RECT& client);
  void Scroll(int bar, int code);
  int ZoomedWidth() const;
  int ZoomedHeight() const;

  HWND FHandle = nullptr;
  int FWidth = 0;
  int FHeight = 0;
  std::vector<uint32_t> FPixels;
  double FZoom = 1.0;
  TScrollStyle FScrollBars = TScrollStyle::ssBoth;
  int FScrollX = 0;
  int FScrollY = 0;
  bool FInLayout = false;
  std::wstring FNotice;
};

// The module's instance handle, for window classes.
HINSTANCE ModuleInstance();

}  // namespace pictavo::viewer
