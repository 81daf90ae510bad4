// The manager window's viewing aids; see Viewing.h.
#include "tools/manager/Viewing.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/manager/ManagerWindow.h"
#include "viewer/ImageView.h"

namespace pictavo::manager {

namespace fsys = std::filesystem;

namespace {

// The zoom steps: the usual fractions below the actual size, whole and
// half multiples above it.
constexpr std::array<double, 17> kZoomSteps = {1.0 / 16, 1.0 / 12, 1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3,
                                               1.0 / 2,  2.0 / 3,  1.0,     1.5,     2.0,     3.0,
                                               4.0,      6.0,      8.0,     12.0,    16.0};
// One wheel notch scrolls this many of the view's lines.
constexpr int kWheelLines = 3;

bool HasAutoZoom(const viewer::ImageView& view) { return view.AutoFit || view.AutoShrink || view.AutoStretch; }

// The popup menu of the bar that holds the command: the Storage menu for
// kCmdDelete, wherever other menus put it.
HMENU PopupHolding(HMENU bar, int command) {
  for (int i = 0, n = GetMenuItemCount(bar); i < n; ++i) {
    HMENU popup = GetSubMenu(bar, i);
    if (popup != nullptr && GetMenuState(popup, command, MF_BYCOMMAND) != static_cast<UINT>(-1)) return popup;
  }
  return nullptr;
}

// Appends a copy of source's commands (not its submenus) to target;
// grayed: the ones to gray whatever their state in the window's menu.
void CopyCommands(HMENU source, HMENU target, const std::vector<int>& grayed) {
  for (int i = 0, n = GetMenuItemCount(source); i < n; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING | MIIM_SUBMENU;
    item.dwTypeData = text;
    item.cch = static_cast<UINT>(std::size(text));
    if (!GetMenuItemInfoW(source, i, TRUE, &item) || item.hSubMenu != nullptr) continue;
    if (std::find(grayed.begin(), grayed.end(), static_cast<int>(item.wID)) != grayed.end()) item.fState |= MFS_GRAYED;
    item.fMask &= ~MIIM_SUBMENU;
    item.dwTypeData = text;
    InsertMenuItemW(target, static_cast<UINT>(GetMenuItemCount(target)), TRUE, &item);
  }
}

// No separator first, last or twice in a row.
void TidySeparators(HMENU menu) {
  bool previousSeparator = true;
  for (int i = 0; i < GetMenuItemCount(menu);) {
    const bool separator = (GetMenuState(menu, i, MF_BYPOSITION) & MF_SEPARATOR) != 0;
    if (separator && previousSeparator) {
      DeleteMenu(menu, i, MF_BYPOSITION);
      continue;
    }
    previousSeparator = separator;
    ++i;
  }
  const int n = GetMenuItemCount(menu);
  if (n > 0 && (GetMenuState(menu, n - 1, MF_BYPOSITION) & MF_SEPARATOR) != 0) DeleteMenu(menu, n - 1, MF_BYPOSITION);
}

bool KeyDown(int key) { return GetKeyState(key) < 0; }

}  // namespace

double NextZoom(double zoom, bool in) {
  if (in) {
    for (double step : kZoomSteps)
      if (step > zoom * 1.001) return step;
    return kZoomSteps.back();
  }
  for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it)
    if (*it < zoom / 1.001) return *it;
  return kZoomSteps.front();
}

void AppendZoomItems(HMENU view) {
  AppendMenuA(view, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(view, MF_STRING, kCmdActualSize, "&Actual Size\tCtrl+0");
  AppendMenuA(view, MF_STRING, kCmdZoomIn, "Zoom &In\tCtrl++");
  AppendMenuA(view, MF_STRING, kCmdZoomOut, "Zoom &Out\tCtrl+-");
}

void AppendZoomKeys(std::vector<ACCEL>& keys) {
  // Plus is the shifted "=" key on many layouts: with Shift or without.
  keys.push_back({FVIRTKEY | FCONTROL, '0', kCmdActualSize});
  keys.push_back({FVIRTKEY | FCONTROL, VK_NUMPAD0, kCmdActualSize});
  keys.push_back({FVIRTKEY | FCONTROL, VK_OEM_PLUS, kCmdZoomIn});
  keys.push_back({FVIRTKEY | FCONTROL | FSHIFT, VK_OEM_PLUS, kCmdZoomIn});
  keys.push_back({FVIRTKEY | FCONTROL, VK_ADD, kCmdZoomIn});
  keys.push_back({FVIRTKEY | FCONTROL, VK_OEM_MINUS, kCmdZoomOut});
  keys.push_back({FVIRTKEY | FCONTROL, VK_SUBTRACT, kCmdZoomOut});
}

void ManagerWindow::SetUpViewing() {
  wchar_t tag[24];
  std::swprintf(tag, std::size(tag), L"%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(FHandle)));
  FViewing = std::make_unique<ViewingState>(tag);
  SetWindowSubclass(FView->Handle(), &ManagerWindow::PreviewProc, 1, reinterpret_cast<DWORD_PTR>(this));
}

// The preview takes the focus when clicked and shows that it has it with a
// focus rectangle; everything else is the shared view's own.
LRESULT CALLBACK ManagerWindow::PreviewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                            DWORD_PTR) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      SetFocus(hwnd);
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(hwnd, nullptr, FALSE);
      break;
    case WM_PAINT: {
      // Painted whole, so that the rectangle drawn over it is never
      // half-erased by a partial repaint.
      InvalidateRect(hwnd, nullptr, FALSE);
      const LRESULT result = DefSubclassProc(hwnd, msg, wParam, lParam);
      if (GetFocus() == hwnd) {
        RECT client;
        GetClientRect(hwnd, &client);
        InflateRect(&client, -1, -1);
        HDC dc = GetDC(hwnd);
        DrawFocusRect(dc, &client);
        ReleaseDC(hwnd, dc);
      }
      return result;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, &ManagerWindow::PreviewProc, id);
      break;
  }
  return DefSubclassProc(hwnd, msg, wParam, lParam);
}

// Keys and the wheel before the controls see them: the main window is no
// dialog, so Tab and the list's keys are taken here, from the tree, the
// list and the preview alone (never from an edit field inside them).
bool ManagerWindow::TranslateViewingKeys(const MSG& message) {
  HWND preview = Preview();
  if (preview == nullptr || FViewing == nullptr) return false;
  if (message.message == WM_MOUSEWHEEL || message.message == WM_MOUSEHWHEEL) {
    // The wheel turned over the preview, whichever control has the focus,
    // or sent to the preview that has it.
    const POINT at{GET_X_LPARAM(message.lParam), GET_Y_LPARAM(message.lParam)};
    RECT box;
    GetWindowRect(preview, &box);
    if (!PtInRect(&box, at) && message.hwnd != preview) return false;
    const WORD keys = GET_KEYSTATE_WPARAM(message.wParam);
    WheelOverPreview(message.message == WM_MOUSEHWHEEL, GET_WHEEL_DELTA_WPARAM(message.wParam),
                     (keys & MK_CONTROL) != 0, (keys & MK_SHIFT) != 0);
    return true;
  }
  const bool down = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
  const bool up = message.message == WM_KEYUP || message.message == WM_SYSKEYUP;
  if (!down && !up) return false;
  HWND target = message.hwnd;
  const bool list = target == FList, tree = target == FTree, inPreview = target == preview;
  if (!list && !tree && !inPreview) return false;
  const bool control = KeyDown(VK_CONTROL), shift = KeyDown(VK_SHIFT), alt = KeyDown(VK_MENU);
  const WPARAM key = message.wParam;
  // The context menu's keys, taken whole so that the system makes no
  // second menu of them.
  if (key == VK_APPS || (key == VK_F10 && shift && !control)) {
    if (down && !inPreview) ShowContextMenu(target, MAKELPARAM(-1, -1));
    return !inPreview;
  }
  if (!down || alt) return false;
  switch (key) {
    case VK_TAB:
      if (control) return false;
      MoveFocus(shift ? -1 : 1);
      return true;
    case VK_BACK:
      if (control || shift) return false;
      GoUp();
      return true;
    case VK_RETURN:
      if (!list || control || shift) return false;
      OpenSelected();
      return true;
    case 'A':
      if (!list || !control || shift) return false;
      SelectAll();
      return true;
    default:
      return inPreview && PreviewKey(key, control);
  }
}

bool ManagerWindow::OnViewingCommand(int id) {
  switch (id) {
    case kCmdActualSize: SetPreviewZoom(1.0); return true;
    case kCmdZoomIn: SetPreviewZoom(NextZoom(FView->Zoom(), true)); return true;
    case kCmdZoomOut: SetPreviewZoom(NextZoom(FView->Zoom(), false)); return true;
    case kCmdOpenSelected: OpenSelected(); return true;
    case kCmdSelectAll: SelectAll(); return true;
    default: return false;
  }
}

bool ManagerWindow::OnViewingNotify(const NMHDR& header) {
  if (header.hwndFrom != FList) return false;
  switch (header.code) {
    case NM_DBLCLK:
      OpenSelected();
      return true;
    default:
      return false;
  }
}

// Fit, Shrink or Stretch toggled: with all three off the picture goes back
// to its own size, as a picture chosen then would show.
void ManagerWindow::ViewSettingsChanged() {
  if (!HasAutoZoom(*FView)) FView->SetZoom(1.0);
  FView->Update();
}

// The view keeps its zoom from one image to the next when no Auto flag
// chooses one (the plug-in's viewers rely on that). The preview shows each
// newly chosen picture at its own size instead, and keeps the zoom only
// when the same picture is shown again (a refresh).
void ManagerWindow::AfterPreviewLoad(int32_t entryNo, PreviewOutcome outcome) {
  FView->SetNotice(outcome == PreviewOutcome::Undecodable ? kCannotDisplay : L"");
  if (outcome == PreviewOutcome::Picture && !HasAutoZoom(*FView))
    FView->SetZoom(entryNo == FViewing->ShownEntry ? FView->Zoom() : 1.0);
  FViewing->ShownEntry = outcome == PreviewOutcome::Picture ? entryNo : -1;
  FViewing->WheelZoom = 0;
}

// A zoom of the author's own: Fit, Shrink and Stretch give way to it, or
// the next Update would choose theirs again.
void ManagerWindow::SetPreviewZoom(double zoom) {
  FView->AutoFit = FView->AutoShrink = FView->AutoStretch = false;
  FView->SetZoom(zoom);
  FView->Update();
  UpdateMenu();
}

// Ctrl+wheel zooms a step a notch; the wheel alone scrolls (Shift, or the
// horizontal wheel, sideways) where the picture is larger than the pane.
void ManagerWindow::WheelOverPreview(bool horizontal, int delta, bool control, bool shift) {
  HWND preview = Preview();
  if (control && !horizontal) {
    FViewing->WheelZoom += delta;
    while (std::abs(FViewing->WheelZoom) >= WHEEL_DELTA) {
      const bool in = FViewing->WheelZoom > 0;
      FViewing->WheelZoom += in ? -WHEEL_DELTA : WHEEL_DELTA;
      SetPreviewZoom(NextZoom(FView->Zoom(), in));
    }
    return;
  }
  const bool sideways = horizontal || shift;
  // The horizontal wheel turns positive to the right, the vertical one
  // positive away from the author (up).
  const bool forward = horizontal ? delta > 0 : delta < 0;
  const int notches = std::max(1, std::abs(delta) / WHEEL_DELTA);
  for (int i = 0; i < notches * kWheelLines; ++i)
    SendMessageW(preview, sideways ? WM_HSCROLL : WM_VSCROLL, forward ? SB_LINEDOWN : SB_LINEUP, 0);
}

// The preview's own keys: arrows, Page Up and Down, Home and End scroll;
// plus and minus zoom.
bool ManagerWindow::PreviewKey(WPARAM key, bool control) {
  HWND preview = Preview();
  const LONG style = GetWindowLongW(preview, GWL_STYLE);
  const auto scroll = [&](bool vertical, int code) {
    if ((style & (vertical ? WS_VSCROLL : WS_HSCROLL)) != 0)
      SendMessageW(preview, vertical ? WM_VSCROLL : WM_HSCROLL, static_cast<WPARAM>(code), 0);
    return true;
  };
  switch (key) {
    case VK_UP: return scroll(true, SB_LINEUP);
    case VK_DOWN: return scroll(true, SB_LINEDOWN);
    case VK_LEFT: return scroll(false, SB_LINEUP);
    case VK_RIGHT: return scroll(false, SB_LINEDOWN);
    case VK_PRIOR: return scroll(true, SB_PAGEUP);
    case VK_NEXT: return scroll(true, SB_PAGEDOWN);
    case VK_HOME: return scroll(true, SB_TOP);
    case VK_END: return scroll(true, SB_BOTTOM);
    case VK_ADD:
    case VK_OEM_PLUS:
      if (control) return false;  // the accelerator's
      SetPreviewZoom(NextZoom(FView->Zoom(), true));
      return true;
    case VK_SUBTRACT:
    case VK_OEM_MINUS:
      if (control) return false;
      SetPreviewZoom(NextZoom(FView->Zoom(), false));
      return true;
    default: return false;
  }
}

// Tree, list, preview, and round again.
void ManagerWindow::MoveFocus(int step) {
  const std::array<HWND, 3> order = {FTree, FList, Preview()};
  HWND focus = GetFocus();
  const auto at = std::find(order.begin(), order.end(), focus);
  const int from = at == order.end() ? (step > 0 ? -1 : 0) : static_cast<int>(at - order.begin());
  SetFocus(order[static_cast<size_t>((from + step + 3) % 3)]);
}

// The one entry chosen in the list: a folder opens, a file is shown (its
// password asked again if it was declined).
void ManagerWindow::OpenSelected() {
  if (FStorage == nullptr || SendMessageW(FList, LVM_GETSELECTEDCOUNT, 0, 0) != 1) return;
  const EntryRow* row = SelectedRow();
  if (row == nullptr) return;
  if (row->Folder) {
    ShowFolder(row->EntryNo);
    return;
  }
  FDeclinedEntry = -1;
  UpdatePreview();
}

// Up one folder; the folder left behind is the one chosen in the list.
void ManagerWindow::GoUp() {
  if (FStorage == nullptr || FFolderNo == kDirRoot) return;
  const int32_t from = FFolderNo;
  ShowFolder(FStorage->EntryInfo(from).ParentNo);
  for (size_t i = 0; i < FRows.size(); ++i) {
    if (FRows[i].EntryNo != from) continue;
    LVFINDINFOW find{};
    find.flags = LVFI_PARAM;
    find.lParam = static_cast<LPARAM>(i);
    const int at = static_cast<int>(SendMessageW(FList, LVM_FINDITEMW, static_cast<WPARAM>(-1),
                                                 reinterpret_cast<LPARAM>(&find)));
    if (at < 0) break;
    LVITEMW state{};
    state.state = state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(FList, LVM_SETITEMSTATE, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&state));
    SendMessageW(FList, LVM_ENSUREVISIBLE, static_cast<WPARAM>(at), FALSE);
    break;
  }
}

void ManagerWindow::SelectAll() {
  LVITEMW state{};
  state.state = state.stateMask = LVIS_SELECTED;
  SendMessageW(FList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
}

// The commands that apply where the author clicked: on the list, Open for
// one entry, then the Storage menu's commands (whatever that menu holds),
// then Select All; on the tree, the Storage menu's commands for the folder
// chosen there. The commands run as the menu bar's do.
HMENU ManagerWindow::BuildContextMenu(bool forList) {
  HMENU menu = CreatePopupMenu();
  std::vector<int> grayed;
  if (forList) {
    const size_t selected = SelectedEntries().size();
    if (selected == 1) {
      AppendMenuW(menu, MF_STRING, kCmdOpenSelected, L"&Open");
      SetMenuDefaultItem(menu, kCmdOpenSelected, FALSE);
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    }
    if (selected == 0) grayed = {kCmdDelete, kCmdExtractSelected};
  } else {
    // Delete on the tree takes its folder (never the root); Extract
    // Selected takes the list's selection, not the tree's.
    grayed = {kCmdExtractSelected};
    if (FFolderNo == kDirRoot) grayed.push_back(kCmdDelete);
  }
  if (HMENU storage = PopupHolding(FMenu, kCmdDelete)) {
    // Whoever sets that menu's states as it opens sets them now.
    SendMessageW(FHandle, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(storage), 1);
    CopyCommands(storage, menu, grayed);
  }
  if (forList) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (FRows.empty() ? MF_GRAYED : 0), kCmdSelectAll, L"Select &All\tCtrl+A");
  }
  TidySeparators(menu);
  return menu;
}

// at: where the mouse was (screen), or -1,-1 from the keyboard, when the
// menu comes beside the focused entry.
bool ManagerWindow::ShowContextMenu(HWND control, LPARAM at) {
  if (control != FList && control != FTree) return false;
  POINT point{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
  const bool fromKeyboard = point.x == -1 && point.y == -1;
  if (control == FTree && !fromKeyboard) {
    // A right click chooses the folder it falls on, as a left one would.
    TVHITTESTINFO hit{};
    hit.pt = point;
    ScreenToClient(FTree, &hit.pt);
    if (SendMessageW(FTree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) != 0 && hit.hItem != nullptr)
      SendMessageW(FTree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(hit.hItem));
  }
  if (fromKeyboard) {
    RECT box{};
    bool found = false;
    if (control == FList) {
      const int focused = static_cast<int>(SendMessageW(FList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
      box.left = LVIR_LABEL;
      found = focused >= 0 && SendMessageW(FList, LVM_GETITEMRECT, static_cast<WPARAM>(focused),
                                           reinterpret_cast<LPARAM>(&box)) != 0;
    } else {
      auto item = reinterpret_cast<HTREEITEM>(SendMessageW(FTree, TVM_GETNEXTITEM, TVGN_CARET, 0));
      std::memcpy(&box, &item, sizeof item);  // the message takes the item in the rectangle's place
      found = item != nullptr && SendMessageW(FTree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&box)) != 0;
    }
    point = found ? POINT{box.left + 8, box.bottom} : POINT{8, 8};
    ClientToScreen(control, &point);
  }
  SetFocus(control);
  HMENU menu = BuildContextMenu(control == FList);
  // The window must be the foreground one for the menu to go away when
  // the author clicks elsewhere.
  SetForegroundWindow(FHandle);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, point.x, point.y, 0, FHandle, nullptr);
  PostMessageW(FHandle, WM_NULL, 0, 0);
  DestroyMenu(menu);
  return true;
}

// The data of a drag of the list's selection: extracted, when the target
// asks for it, into a folder of its own under the window's temporary
// folder, with the remembered passwords of the files that have their own.
FileDragData* ManagerWindow::NewDragData() {
  const std::vector<int32_t> entries = SelectedEntries();
  return new FileDragData([this, entries]() {
    std::vector<fsys::path> files;
    if (FStorage == nullptr || FViewing == nullptr || entries.empty()) return files;
    const fsys::path folder = FViewing->Drag.NewFolder();
    HCURSOR before = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    TaskProgress progress;
    try {
      const Problems problems = ExtractEntries(*FStorage, entries, folder, FFilePasswords, progress);
      FViewing->DragProblems.insert(FViewing->DragProblems.end(), problems.begin(), problems.end());
    } catch (const std::exception& e) {
      FViewing->DragProblems.push_back(e.what());
    }
    SetCursor(before);
    std::error_code error;
    for (const auto& item : fsys::directory_iterator(folder, error)) files.push_back(item.path());
    return files;
  });
}

const fsys::path& ManagerWindow::DragFiles() const {
  static const fsys::path none;
  return FViewing ? FViewing->Drag.Root() : none;
}

// The list's selection dragged out: the shell's drop target takes the
// files; what could not be extracted is said once the drag is over.
void ManagerWindow::DragSelection() {
  if (FStorage == nullptr || SelectedEntries().empty()) return;
  FViewing->DragProblems.clear();
  FileDragData* data = NewDragData();
  RunFileDrag(data);
  data->Detach();
  data->Release();
  const Problems problems = std::move(FViewing->DragProblems);
  FViewing->DragProblems.clear();
  ReportProblems("Extracting", problems);
}

}  // namespace pictavo::manager
