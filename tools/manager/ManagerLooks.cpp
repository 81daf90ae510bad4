// The window's remembered state and looks: settings, splitters, icons, the
// sort arrow, the current folder in the tree, the Dimensions column, the
// recent storages and the folder choosers' starting places.
#include "tools/manager/ManagerLooks.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>

#include "storage/filesystem/streams/SFSFileStream.h"
#include "tools/manager/PropertiesDialog.h"
#include "tools/manager/WideText.h"
#include "viewer/ImageView.h"

namespace pictavo::manager {

namespace {

namespace fsys = std::filesystem;

// The gap between two panes that a splitter is dragged by.
constexpr int kSplitter = 5;
constexpr int kMinPane = 80;
// Columns wide enough for their texts, Modified within the list at the
// window's default size.
constexpr int kDefaultColumnWidths[kListColumnCount] = {170, 74, 74, 92, 72, 112, 88};
constexpr int kDefaultWidth = 1240, kDefaultHeight = 720;
constexpr const wchar_t* kFolderValues[kFolderKindCount] = {L"AddFilesFolder", L"AddFolderFolder", L"ExtractFolder",
                                                            L"StorageFolder"};

std::wstring Numbered(const wchar_t* stem, size_t n) { return stem + std::to_wstring(n); }

bool SamePath(const fsys::path& a, const fsys::path& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

int DefaultListWidth() {
  int width = 4 + GetSystemMetrics(SM_CXVSCROLL);
  for (int w : kDefaultColumnWidths) width += w;
  return width;
}

// The right edge of a child in its parent's client area.
int RightOf(HWND child, HWND parent) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r.right;
}

void ForEachTreeItem(HWND tree, HTREEITEM item, const std::function<void(HTREEITEM)>& visit) {
  for (; item != nullptr; item = TreeView_GetNextSibling(tree, item)) {
    visit(item);
    ForEachTreeItem(tree, TreeView_GetChild(tree, item), visit);
  }
}

int ShellIcon(const wchar_t* name, DWORD attributes, UINT flags, HIMAGELIST* list = nullptr) {
  SHFILEINFOW info{};
  const auto images = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoW(name, attributes, &info, sizeof info,
                     SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES | flags));
  if (list != nullptr) *list = images;
  return images != nullptr ? info.iIcon : 0;
}

}  // namespace

std::optional<int32_t> ManagerSettings::Number(const wchar_t* name) const {
  DWORD value = 0, size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, FKey.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return static_cast<int32_t>(value);
}

void ManagerSettings::SetNumber(const wchar_t* name, int32_t value) const {
  const auto v = static_cast<DWORD>(value);
  RegSetKeyValueW(HKEY_CURRENT_USER, FKey.c_str(), name, REG_DWORD, &v, sizeof v);
}

std::optional<std::wstring> ManagerSettings::Text(const wchar_t* name) const {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, FKey.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS ||
      size < sizeof(wchar_t) || size > 64 * 1024)
    return std::nullopt;
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, FKey.c_str(), name, RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  text.resize(wcsnlen(text.c_str(), text.size()));
  return text;
}

void ManagerSettings::SetText(const wchar_t* name, const std::wstring& value) const {
  RegSetKeyValueW(HKEY_CURRENT_USER, FKey.c_str(), name, REG_SZ, value.c_str(),
                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void ManagerSettings::Remove(const wchar_t* name) const { RegDeleteKeyValueW(HKEY_CURRENT_USER, FKey.c_str(), name); }

// The remembered place when it still lies on a screen (a monitor may have
// gone since), otherwise the default size where the system puts it. As
// x, y, width, height.
RECT ManagerWindow::InitialPlace() {
  const ManagerSettings& s = FLooks->Settings;
  FLooks->TreeWidth = std::max(0, s.Number(L"TreeWidth").value_or(0));
  FLooks->ListWidth = std::max(0, s.Number(L"ListWidth").value_or(0));
  FLooks->Maximized = s.Number(L"Maximized").value_or(0) != 0;
  for (size_t i = 1; i <= kMaxRecent; ++i)
    if (std::optional<std::wstring> path = s.Text(Numbered(L"Recent", i).c_str()); path && !path->empty())
      FLooks->Recent.emplace_back(*path);
  const auto x = s.Number(L"Left"), y = s.Number(L"Top"), w = s.Number(L"Width"), h = s.Number(L"Height");
  if (x && y && w && h && *w >= 320 && *h >= 240 && *w <= 16384 && *h <= 16384) {
    const RECT r{*x, *y, *x + *w, *y + *h};
    if (MonitorFromRect(&r, MONITOR_DEFAULTTONULL) != nullptr) return RECT{*x, *y, *w, *h};
  }
  return RECT{CW_USEDEFAULT, CW_USEDEFAULT, kDefaultWidth, kDefaultHeight};
}

bool ManagerWindow::StartsMaximized() const { return FLooks && FLooks->Maximized; }

void ManagerWindow::InstallLooks() {
  // Menus and keys.
  HMENU file = GetSubMenu(FMenu, 0);
  for (int i = 0, n = GetMenuItemCount(file); i < n; ++i)
    if (GetMenuItemID(file, i) == static_cast<UINT>(kCmdClose)) {
      InsertMenuW(file, i + 1, MF_BYPOSITION | MF_STRING, kCmdStorageProperties, L"Storage P&roperties...");
      break;
    }
  HMENU storage = GetSubMenu(FMenu, 1);
  AppendMenuW(storage, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(storage, MF_STRING, kCmdProperties, L"P&roperties...\tAlt+Enter");
  const int keyCount = CopyAcceleratorTableW(FAccelerators, nullptr, 0);
  std::vector<ACCEL> keys(static_cast<size_t>(keyCount) + 1);
  CopyAcceleratorTableW(FAccelerators, keys.data(), keyCount);
  keys[static_cast<size_t>(keyCount)] = {FVIRTKEY | FALT, VK_RETURN, kCmdProperties};
  if (HACCEL table = CreateAcceleratorTableW(keys.data(), keyCount + 1)) {
    DestroyAcceleratorTable(FAccelerators);
    FAccelerators = table;
  }
  UpdateRecentMenu();

  // The application's icon in the title bar and the task switcher.
  const HINSTANCE module = viewer::ModuleInstance();
  FLooks->AppIcon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, LR_SHARED));
  FLooks->AppIconSmall = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, LR_SHARED));
  if (FLooks->AppIcon) SendMessageW(FHandle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(FLooks->AppIcon));
  if (FLooks->AppIconSmall) SendMessageW(FHandle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(FLooks->AppIconSmall));

  // The shell's icons: its image list is shared by the process, so the list
  // must not destroy it with itself.
  SetWindowLongPtrW(FList, GWL_STYLE, GetWindowLongPtrW(FList, GWL_STYLE) | LVS_SHAREIMAGELISTS);
  FLooks->FolderIcon = ShellIcon(L"folder", FILE_ATTRIBUTE_DIRECTORY, 0, &FLooks->Icons);
  FLooks->OpenFolderIcon = ShellIcon(L"folder", FILE_ATTRIBUTE_DIRECTORY, SHGFI_OPENICON);
  if (FLooks->Icons != nullptr) {
    SendMessageW(FList, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(FLooks->Icons));
    SendMessageW(FTree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(FLooks->Icons));
  }

  // The Dimensions column, and every column's remembered width.
  LVCOLUMNW column{};
  std::wstring title = L"Dimensions";
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
  column.fmt = LVCFMT_RIGHT;
  column.pszText = title.data();
  column.iSubItem = kColDimensions;
  column.cx = kDefaultColumnWidths[kColDimensions];
  SendMessageW(FList, LVM_INSERTCOLUMNW, kColDimensions, reinterpret_cast<LPARAM>(&column));
  for (int i = 0; i < kListColumnCount; ++i) {
    const int width = FLooks->Settings.Number(Numbered(L"Column", i).c_str()).value_or(kDefaultColumnWidths[i]);
    SendMessageW(FList, LVM_SETCOLUMNWIDTH, i, std::clamp(width, 0, 2000));
  }
  ShowSortArrow();
  Layout();
}

// The window's place and sizes, for the next run.
void ManagerWindow::SaveLooks() {
  const ManagerSettings& s = FLooks->Settings;
  WINDOWPLACEMENT place{};
  place.length = sizeof place;
  if (GetWindowPlacement(FHandle, &place)) {
    // The normal place is in work-area coordinates; the window is made in
    // screen ones.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT r = place.rcNormalPosition;
    if (GetMonitorInfoW(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &monitor))
      OffsetRect(&r, monitor.rcWork.left - monitor.rcMonitor.left, monitor.rcWork.top - monitor.rcMonitor.top);
    s.SetNumber(L"Left", r.left);
    s.SetNumber(L"Top", r.top);
    s.SetNumber(L"Width", r.right - r.left);
    s.SetNumber(L"Height", r.bottom - r.top);
    s.SetNumber(L"Maximized", place.showCmd == SW_SHOWMAXIMIZED || IsZoomed(FHandle) ? 1 : 0);
  }
  if (FLooks->TreeWidth > 0) s.SetNumber(L"TreeWidth", FLooks->TreeWidth);
  if (FLooks->ListWidth > 0) s.SetNumber(L"ListWidth", FLooks->ListWidth);
  for (int i = 0; i < kListColumnCount; ++i)
    s.SetNumber(Numbered(L"Column", i).c_str(), static_cast<int32_t>(SendMessageW(FList, LVM_GETCOLUMNWIDTH, i, 0)));
}

// Tree, list and preview side by side, the splitters where they were
// dragged to (each pane keeping some width however small the window); by
// default the tree a sixth of the width and the list as wide as its
// columns, the preview the rest.
void ManagerWindow::LayoutPanes(int width, int height) {
  int tree = FLooks->TreeWidth > 0 ? FLooks->TreeWidth : std::max(140, width / 6);
  tree = std::clamp(tree, kMinPane, std::max(kMinPane, width - 2 * kSplitter - 2 * kMinPane));
  const int room = width - tree - 2 * kSplitter;
  int list = FLooks->ListWidth > 0 ? FLooks->ListWidth : std::min(DefaultListWidth(), room - 2 * kMinPane);
  list = std::clamp(list, kMinPane, std::max(kMinPane, room - kMinPane));
  const int preview = std::max(0, room - list);
  MoveWindow(FTree, 0, 0, tree, height, TRUE);
  MoveWindow(FList, tree + kSplitter, 0, list, height, TRUE);
  MoveWindow(FView->Handle(), tree + kSplitter + list + kSplitter, 0, preview, height, TRUE);
}

bool ManagerWindow::LooksMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (!FLooks) return false;
  // 1 over the tree's splitter, 2 over the list's, 0 elsewhere.
  auto splitterAt = [&](int x, int y) {
    if (FTree == nullptr || FList == nullptr) return 0;
    RECT status;
    GetWindowRect(FStatus, &status);
    POINT top{0, status.top};
    ScreenToClient(FHandle, &top);
    if (y >= top.y) return 0;
    const int treeRight = RightOf(FTree, FHandle), listRight = RightOf(FList, FHandle);
    if (x >= treeRight && x < treeRight + kSplitter) return 1;
    if (x >= listRight && x < listRight + kSplitter) return 2;
    return 0;
  };
  switch (msg) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == kCmdProperties) ShowProperties();
      else if (id == kCmdStorageProperties) ShowStorageProperties();
      else if (id >= kCmdRecentFirst && id < kCmdRecentFirst + static_cast<int>(kMaxRecent)) OpenRecent(id - kCmdRecentFirst);
      else return false;
      result = 0;
      return true;
    }
    case WM_INITMENUPOPUP:
      for (int id : {kCmdProperties, kCmdStorageProperties})
        EnableMenuItem(FMenu, id, MF_BYCOMMAND | (FStorage ? MF_ENABLED : MF_GRAYED));
      return false;
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
      if (header.hwndFrom == FList && (header.code == LVN_GETDISPINFOW || header.code == LVN_GETDISPINFOA)) {
        // Only the Dimensions column asks; both forms hold the item alike
        // up to its text pointer.
        auto& info = const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header));
        if (info.item.iSubItem != kColDimensions || (info.item.mask & LVIF_TEXT) == 0 || info.item.cchTextMax <= 0)
          return false;
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = info.item.iItem;
        SendMessageW(FList, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        const std::optional<PictureSize> size =
            item.lParam >= 0 ? RowDimensions(static_cast<size_t>(item.lParam)) : std::nullopt;
        const std::string text = size ? DimensionsText(*size) : "";
        if (header.code == LVN_GETDISPINFOW) {
          const std::wstring wide = Wide(text);
          wcsncpy(info.item.pszText, wide.c_str(), static_cast<size_t>(info.item.cchTextMax) - 1);
          info.item.pszText[info.item.cchTextMax - 1] = L'\0';
        } else {
          auto* out = reinterpret_cast<char*>(info.item.pszText);
          const std::string ansi = Ansi(text);
          std::strncpy(out, ansi.c_str(), static_cast<size_t>(info.item.cchTextMax) - 1);
          out[info.item.cchTextMax - 1] = '\0';
        }
        result = 0;
        return true;
      }
      if (header.hwndFrom == FTree && header.code == NM_CUSTOMDRAW) {
        // The current folder stays marked as the selection when the focus
        // is elsewhere (the tree's own inactive selection is faint).
        auto& draw = *reinterpret_cast<NMTVCUSTOMDRAW*>(lParam);
        if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) {
          result = CDRF_NOTIFYITEMDRAW;
          return true;
        }
        if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT && static_cast<int32_t>(draw.nmcd.lItemlParam) == FFolderNo &&
            GetFocus() != FTree) {
          draw.clrText = GetSysColor(COLOR_HIGHLIGHTTEXT);
          draw.clrTextBk = GetSysColor(COLOR_HIGHLIGHT);
        }
        result = CDRF_DODEFAULT;
        return true;
      }
      return false;
    }
    case WM_SETCURSOR:
      if (reinterpret_cast<HWND>(wParam) == FHandle && LOWORD(lParam) == HTCLIENT) {
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(FHandle, &p);
        if (splitterAt(p.x, p.y) != 0) {
          SetCursor(LoadCursor(nullptr, IDC_SIZEWE));
          result = TRUE;
          return true;
        }
      }
      return false;
    case WM_LBUTTONDOWN: {
      const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
      const int which = splitterAt(x, y);
      if (which == 0) return false;
      // From the first drag on, both splitters stay where they are put.
      FLooks->TreeWidth = RightOf(FTree, FHandle);
      FLooks->ListWidth = RightOf(FList, FHandle) - FLooks->TreeWidth - kSplitter;
      FLooks->Dragging = which;
      FLooks->DragOffset = x - (which == 1 ? FLooks->TreeWidth : RightOf(FList, FHandle));
      SetCapture(FHandle);
      result = 0;
      return true;
    }
    case WM_MOUSEMOVE:
      if (FLooks->Dragging == 0) return false;
      {
        const int left = static_cast<short>(LOWORD(lParam)) - FLooks->DragOffset;
        if (FLooks->Dragging == 1) {
          FLooks->TreeWidth = std::max(kMinPane, left);
        } else {
          FLooks->ListWidth = std::max(kMinPane, left - FLooks->TreeWidth - kSplitter);
        }
        Layout();
      }
      result = 0;
      return true;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      if (FLooks->Dragging == 0) return false;
      FLooks->Dragging = 0;
      if (msg == WM_LBUTTONUP) ReleaseCapture();
      // The widths as laid out, which the window's size may have limited.
      FLooks->TreeWidth = RightOf(FTree, FHandle);
      FLooks->ListWidth = RightOf(FList, FHandle) - FLooks->TreeWidth - kSplitter;
      FLooks->Settings.SetNumber(L"TreeWidth", FLooks->TreeWidth);
      FLooks->Settings.SetNumber(L"ListWidth", FLooks->ListWidth);
      result = 0;
      return true;
    case WM_ENABLE:
      // Dimensions not read while a dialog had the window are read now.
      if (wParam && FList != nullptr) InvalidateRect(FList, nullptr, FALSE);
      return false;
    case WM_DESTROY:
      SaveLooks();
      return false;
    default:
      return false;
  }
}

// The list's rows get their icons; the Dimensions cells are read when
// shown (a picture's header is read from the storage only for the rows that
// come into view or are sorted by it).
void ManagerWindow::FillLooks() {
  FLooks->Dimensions.assign(FRows.size(), std::nullopt);
  FLooks->DimensionsRead.assign(FRows.size(), false);
  std::vector<std::pair<std::wstring, int>> icons;  // by extension
  const int count = static_cast<int>(SendMessageW(FList, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = i;
    SendMessageW(FList, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    if (item.lParam < 0 || static_cast<size_t>(item.lParam) >= FRows.size()) continue;
    const EntryRow& row = FRows[static_cast<size_t>(item.lParam)];
    int icon = FLooks->FolderIcon;
    if (!row.Folder) {
      const std::wstring name = Wide(ShownName(FStorage->NameCodePage(), row.Name));
      const size_t dot = name.find_last_of(L'.');
      const std::wstring extension = dot == std::wstring::npos ? L"" : name.substr(dot);
      auto known = std::find_if(icons.begin(), icons.end(), [&](const auto& e) { return e.first == extension; });
      if (known == icons.end())
        known = icons.insert(icons.end(), {extension, ShellIcon((L"file" + extension).c_str(), FILE_ATTRIBUTE_NORMAL, 0)});
      icon = known->second;
    }
    LVITEMW set{};
    set.mask = LVIF_IMAGE;
    set.iItem = i;
    set.iImage = icon;
    SendMessageW(FList, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&set));
    LVITEMW cell{};
    cell.iSubItem = kColDimensions;
    cell.pszText = row.Folder ? const_cast<wchar_t*>(L"") : LPSTR_TEXTCALLBACKW;
    SendMessageW(FList, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&cell));
  }
}

// Read once per row, on the window's thread, only while the window is not
// waiting in a dialog (a long operation's worker owns the storage then). A
// file with its own password shows nothing until a password that opens it
// is remembered.
std::optional<PictureSize> ManagerWindow::RowDimensions(size_t row) {
  if (row >= FRows.size() || row >= FLooks->Dimensions.size() || FRows[row].Folder) return std::nullopt;
  if (FLooks->DimensionsRead[row]) return FLooks->Dimensions[row];
  if (FStorage == nullptr || !IsWindowEnabled(FHandle)) return std::nullopt;
  try {
    const std::string path = EntryPath(*FStorage, FRows[row].EntryNo);
    std::string password;
    if (FRows[row].HasPassword) {
      password = RememberedPassword(path);
      if (!FilePasswordFits(*FStorage, path, password)) return std::nullopt;
    }
    TSFSFileStream stream(FStorage.get(), path, kReadOnly, password);
    FLooks->Dimensions[row] = ReadPictureSize(stream);
  } catch (const std::exception&) {
    FLooks->Dimensions[row] = std::nullopt;  // damaged: no dimensions, as no preview
  }
  FLooks->DimensionsRead[row] = true;
  return FLooks->Dimensions[row];
}

int ManagerWindow::CompareDimensions(LPARAM a, LPARAM b) const {
  auto pixels = [&](LPARAM row) -> int64_t {
    const std::optional<PictureSize> size = const_cast<ManagerWindow*>(this)->RowDimensions(static_cast<size_t>(row));
    return size ? static_cast<int64_t>(size->Width) * size->Height : -1;
  };
  const int64_t x = pixels(a), y = pixels(b);
  return x < y ? -1 : y < x ? 1 : 0;
}

// Folder icons in the tree (open for the folder shown), the folder shown in
// bold.
void ManagerWindow::MarkTree() {
  ForEachTreeItem(FTree, TreeView_GetRoot(FTree), [&](HTREEITEM handle) {
    TVITEMW item{};
    item.mask = TVIF_PARAM;
    item.hItem = handle;
    SendMessageW(FTree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    const bool current = static_cast<int32_t>(item.lParam) == FFolderNo;
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE;
    item.iImage = current ? FLooks->OpenFolderIcon : FLooks->FolderIcon;
    item.iSelectedImage = FLooks->OpenFolderIcon;
    item.stateMask = TVIS_BOLD;
    item.state = current ? TVIS_BOLD : 0;
    SendMessageW(FTree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  });
}

void ManagerWindow::ShowSortArrow() {
  HWND header = reinterpret_cast<HWND>(SendMessageW(FList, LVM_GETHEADER, 0, 0));
  if (header == nullptr) return;
  const int count = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    SendMessageW(header, HDM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (i == FSortColumn) item.fmt |= FSortAscending ? HDF_SORTUP : HDF_SORTDOWN;
    SendMessageW(header, HDM_SETITEMW, i, reinterpret_cast<LPARAM>(&item));
  }
}

fsys::path ManagerWindow::StartFolder(int kind) const {
  if (!FLooks || kind < 0 || kind >= kFolderKindCount) return {};
  const std::optional<std::wstring> folder = FLooks->Settings.Text(kFolderValues[kind]);
  std::error_code error;
  // One that has gone since is no place to start.
  if (!folder || folder->empty() || !fsys::is_directory(*folder, error)) return {};
  return fsys::path(*folder);
}

void ManagerWindow::RememberFolder(int kind, const fsys::path& folder) {
  if (!FLooks || kind < 0 || kind >= kFolderKindCount || folder.empty()) return;
  std::error_code error;
  const fsys::path full = fsys::absolute(folder, error);
  FLooks->Settings.SetText(kFolderValues[kind], (error ? folder : full).native());
}

fsys::path ManagerWindow::AskFolderFrom(int kind, const std::string& title) {
  const fsys::path folder = ChooseFolder(FHandle, title, StartFolder(kind));
  if (!folder.empty()) RememberFolder(kind, folder);
  return folder;
}

std::vector<fsys::path> ManagerWindow::RecentStorages() const {
  return FLooks ? FLooks->Recent : std::vector<fsys::path>();
}

void ManagerWindow::RememberStorage(const fsys::path& path) {
  std::error_code error;
  fsys::path full = fsys::absolute(path, error);
  if (error) full = path;
  std::vector<fsys::path>& recent = FLooks->Recent;
  std::erase_if(recent, [&](const fsys::path& p) { return SamePath(p, full); });
  recent.insert(recent.begin(), full);
  if (recent.size() > kMaxRecent) recent.resize(kMaxRecent);
  for (size_t i = 1; i <= kMaxRecent; ++i) {
    if (i <= recent.size()) FLooks->Settings.SetText(Numbered(L"Recent", i).c_str(), recent[i - 1].native());
    else FLooks->Settings.Remove(Numbered(L"Recent", i).c_str());
  }
  RememberFolder(kFolderStorage, full.parent_path());
  UpdateRecentMenu();
}

// The recent storages stand in the File menu above Exit, numbered, after a
// separator of their own.
void ManagerWindow::UpdateRecentMenu() {
  HMENU file = GetSubMenu(FMenu, 0);
  for (int id = kCmdRecentFirst; id <= kCmdRecentLast; ++id) DeleteMenu(file, id, MF_BYCOMMAND);
  int exitAt = -1;
  for (int i = 0, n = GetMenuItemCount(file); i < n; ++i)
    if (GetMenuItemID(file, i) == static_cast<UINT>(kCmdExit)) exitAt = i;
  if (exitAt < 1 || FLooks->Recent.empty()) return;
  int at = exitAt - 1;  // the separator above Exit
  MENUITEMINFOW separator{};
  separator.cbSize = sizeof separator;
  separator.fMask = MIIM_FTYPE | MIIM_ID;
  separator.fType = MFT_SEPARATOR;
  separator.wID = kCmdRecentLast;
  InsertMenuItemW(file, static_cast<UINT>(at++), TRUE, &separator);
  for (size_t i = 0; i < FLooks->Recent.size(); ++i) {
    std::wstring text = L"&" + std::to_wstring(i + 1) + L" ";
    for (wchar_t c : FLooks->Recent[i].native()) text += c == L'&' ? std::wstring(L"&&") : std::wstring(1, c);
    InsertMenuW(file, static_cast<UINT>(at++), MF_BYPOSITION | MF_STRING, kCmdRecentFirst + static_cast<UINT>(i),
                text.c_str());
  }
}

void ManagerWindow::OpenRecent(size_t index) {
  if (index >= FLooks->Recent.size()) return;
  const fsys::path path = FLooks->Recent[index];
  std::error_code error;
  if (fsys::exists(path, error)) {
    OpenStorage(path);
    return;
  }
  FLooks->Recent.erase(FLooks->Recent.begin() + static_cast<std::ptrdiff_t>(index));
  for (size_t i = 1; i <= kMaxRecent; ++i) {
    if (i <= FLooks->Recent.size())
      FLooks->Settings.SetText(Numbered(L"Recent", i).c_str(), FLooks->Recent[i - 1].native());
    else FLooks->Settings.Remove(Numbered(L"Recent", i).c_str());
  }
  UpdateRecentMenu();
  ShowError(PathText(path) + " is no longer there (moved, renamed or deleted); it is taken off the list of recent storages.");
  ++FCompleted;
}

// The entry chosen in the list (or the folder chosen in the tree, when the
// tree has the focus); the storage's own properties when there is none.
void ManagerWindow::ShowProperties() {
  if (FStorage == nullptr) {
    ShowError("No storage is open.");
    return;
  }
  int32_t entryNo = kDirRoot;
  if (GetFocus() == FTree) {
    entryNo = FFolderNo;
  } else if (SendMessageW(FList, LVM_GETSELECTEDCOUNT, 0, 0) == 1) {
    if (const EntryRow* row = SelectedRow()) entryNo = row->EntryNo;
  }
  if (entryNo == kDirRoot) {
    ShowStorageProperties();
    return;
  }
  const std::string path = EntryPath(*FStorage, entryNo);
  const EntryDetails entry = FStorage->EntryInfo(entryNo);
  const std::string password = entry.HasPassword ? RememberedPassword(path) : std::string();
  const std::vector<PropertyLine> lines = EntryProperties(*FStorage, entryNo, password);
  ShowPropertiesWindow(FHandle, ShownName(FStorage->NameCodePage(), entry.Name) + " Properties", lines);
}

void ManagerWindow::ShowStorageProperties() {
  if (FStorage == nullptr) {
    ShowError("No storage is open.");
    return;
  }
  ShowPropertiesWindow(FHandle, kStoragePropertiesCaption, StorageProperties(*FStorage, FStoragePath));
}

}  // namespace pictavo::manager
