// How an author looks around in the manager: the preview's zoom (actual size,
// zoom in and out by menu, keys and Ctrl+wheel, scroll bars when the picture
// is larger than the pane), the preview's "cannot display this picture", the
// keyboard (Tab between tree, list and preview; Enter, Backspace, Ctrl+A in
// the list), double-clicks, the context menus of the list and the tree, and
// dragging the list's files out onto the desktop. ManagerWindow's side of it
// lives in Viewing.cpp.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/manager/DragOut.h"

namespace pictavo::manager {

// Menu and accelerator commands of the viewing aids.
enum ViewingCommand : int {
  kCmdActualSize = 1170,
  kCmdZoomIn = 1171,
  kCmdZoomOut = 1172,
  // Opens the folder chosen in the list, or shows the file chosen there.
  kCmdOpenSelected = 1173,
  kCmdSelectAll = 1174,
};

// What the preview shows in place of a stored file that it cannot decode
// (not a picture, a format no codec reads, a damaged file).
inline constexpr wchar_t kCannotDisplay[] = L"cannot display this picture";

// What came of showing the chosen entry in the preview.
enum class PreviewOutcome { Nothing, Picture, Undecodable };

// The next zoom step up (in) or down from zoom; the smallest and largest
// steps stay where they are.
double NextZoom(double zoom, bool in);

// The View menu's zoom items, appended after Fit, Shrink and Stretch.
void AppendZoomItems(HMENU view);
// The zoom keys: Ctrl+0, Ctrl+Plus, Ctrl+Minus (main keyboard and keypad).
void AppendZoomKeys(std::vector<ACCEL>& keys);

// The window's state for the viewing aids.
struct ViewingState {
  explicit ViewingState(std::wstring tag) : Drag(std::move(tag)) {}
  // The entry whose picture the preview holds; -1 none.
  int32_t ShownEntry = -1;
  // Wheel rotation not yet taken as a zoom step.
  int WheelZoom = 0;
  DragFolder Drag;
  // What the extraction of the current drag could not do.
  std::vector<std::string> DragProblems;
};

}  // namespace pictavo::manager
