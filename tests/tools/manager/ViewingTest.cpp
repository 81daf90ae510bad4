// Looking around in the storage manager, driven as an author would: the
// preview's zoom and its word for what it cannot show, the keys that move
// between the panes and the folders, double-clicks, the context menus, and
// the files a drag out of the list offers the shell. Under Wine and a
// display, the window on a thread of its own.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "tests/plugin/dialogs/DialogDriver.h"
#include "tests/support/TempDir.h"
#include "tests/tools/manager/ManagerDriver.h"
#include "tools/manager/Viewing.h"
#include "viewer/ImageView.h"

namespace pictavo::testing {
namespace {

using test::ReadAll;
using test::TempDir;
namespace fsys = std::filesystem;

constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255);

// A w x h bitmap, its left half red and its right half blue (or all one
// colour, 0xRRGGBB, when solid is given).
std::vector<uint8_t> Bitmap(int w, int h, int64_t solid = -1) {
  const int row = (w * 3 + 3) / 4 * 4;
  std::vector<uint8_t> b(54 + static_cast<size_t>(row) * h, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  b[26] = 1;
  b[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &b[54 + static_cast<size_t>(y) * row + x * 3];  // blue, green, red
      const uint32_t rgb = solid >= 0 ? static_cast<uint32_t>(solid) : x < w / 2 ? 0xFF0000u : 0x0000FFu;
      p[0] = static_cast<uint8_t>(rgb);
      p[1] = static_cast<uint8_t>(rgb >> 8);
      p[2] = static_cast<uint8_t>(rgb >> 16);
    }
  return b;
}

// A plain storage (no password, stored uncompressed) holding files by path.
void MakeStorage(const std::string& store, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files,
                 const std::vector<std::string>& folders = {}) {
  TSingleFileSystem::CreateStorage(store, "", "", "", 0, -1, Env::Default());
  TSingleFileSystem fs(store, kReadWriteExclusive, "", "", "", 0, Env::Default());
  for (const std::string& folder : folders) ASSERT_GE(fs.CreateFolder(folder), 0) << folder;
  for (const auto& [name, bytes] : files)
    TSFSFileStream(&fs, name, kModeCreate).Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

int ListCount(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }
int SelectedCount(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0)); }

// Selects the list's row whose name is text (folders show as [name]), and
// only it, as a click would.
void SelectRow(HWND list, const std::string& text) {
  ASSERT_TRUE(SelectOnlyRow(list, text)) << text;
}

double ZoomOf(ManagerDriver& ui) {
  double zoom = 0;
  ui.Run([&] { zoom = ui.Window().PreviewView()->Zoom(); });
  return zoom;
}

bool WaitForZoom(ManagerDriver& ui, double expected) {
  return WaitUntil([&] { return std::abs(ZoomOf(ui) - expected) < 1e-9; });
}

// The preview's client area, repainted.
RECT PaintedPreview(ManagerDriver& ui) {
  HWND preview = ui.Window().Preview();
  ui.Run([&] { RedrawWindow(preview, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); });
  RECT client;
  GetClientRect(preview, &client);
  return client;
}

// The red-and-blue picture is drawn w x h pixels, centred: red just inside
// its left edge, blue just inside its right one, white just outside both.
void ExpectDrawnAt(ManagerDriver& ui, int w, int h) {
  const RECT client = PaintedPreview(ui);
  ASSERT_LT(w, client.right - 8);
  ASSERT_LT(h, client.bottom - 8);
  HWND preview = ui.Window().Preview();
  const int left = (client.right - w) / 2, top = (client.bottom - h) / 2, cy = client.bottom / 2;
  EXPECT_EQ(PixelAt(preview, left + 1, cy), kRed);
  EXPECT_EQ(PixelAt(preview, left - 2, cy), kWhite);
  EXPECT_EQ(PixelAt(preview, left + w - 2, cy), kBlue);
  EXPECT_EQ(PixelAt(preview, left + w + 1, cy), kWhite);
  EXPECT_EQ(PixelAt(preview, left + 2, top + 1), kRed);
  EXPECT_EQ(PixelAt(preview, left + 2, top - 2), kWhite);
}

bool HasScrollBars(HWND window) {
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  return (style & WS_HSCROLL) != 0 && (style & WS_VSCROLL) != 0;
}

bool Checked(ManagerDriver& ui, int command) {
  return (GetMenuState(GetMenu(ui.Handle()), static_cast<UINT>(command), MF_BYCOMMAND) & MF_CHECKED) != 0;
}

// With Fit off, a picture chosen after another is drawn at its own size,
// whatever zoom the one before it (or the blank pane of a folder, fitted to
// the pane) had; one larger than the pane gets scroll bars.
TEST(Viewing, PictureChosenWithFitOffIsDrawnAtItsOwnSize) {
  TempDir dir;
  const std::string store = dir.File("zoom.pst");
  MakeStorage(store, {{"\\large.bmp", Bitmap(800, 800)}, {"\\small.bmp", Bitmap(120, 60)}}, {"\\sub"});
  ManagerDriver ui;
  ui.Run([&] { ui.Window().OpenStorage(store); });
  HWND list = ui.Window().List(), preview = ui.Window().Preview();
  ASSERT_EQ(ListCount(list), 3);
  ASSERT_TRUE(Checked(ui, manager::kCmdFit));

  SelectRow(list, "large.bmp");
  EXPECT_LT(ZoomOf(ui), 0.6);  // fitted into the pane
  SelectRow(list, "[sub]");
  ui.Command(manager::kCmdFit);
  ASSERT_TRUE(WaitUntil([&] { return !Checked(ui, manager::kCmdFit); }));
  SelectRow(list, "small.bmp");
  EXPECT_DOUBLE_EQ(ZoomOf(ui), 1.0);
  ExpectDrawnAt(ui, 120, 60);
  EXPECT_FALSE(HasScrollBars(preview));

  SelectRow(list, "large.bmp");
  EXPECT_DOUBLE_EQ(ZoomOf(ui), 1.0);
  EXPECT_TRUE(HasScrollBars(preview));
  // Zoomed out by the author, then another picture: its own size again.
  ui.Command(manager::kCmdZoomOut);
  ASSERT_TRUE(WaitForZoom(ui, 2.0 / 3));
  SelectRow(list, "small.bmp");
  ExpectDrawnAt(ui, 120, 60);
}

// Actual size, zoom in and out from the menu, the keys and Ctrl+wheel, each
// a step of the ladder; a zoom of the author's own turns Fit off, and Fit
// turned on again fits. The wheel alone scrolls a picture larger than the
// pane.
TEST(Viewing, ZoomStepsByMenuKeysAndWheel) {
  TempDir dir;
  const std::string store = dir.File("zoom.pst");
  MakeStorage(store, {{"\\large.bmp", Bitmap(800, 800)}, {"\\small.bmp", Bitmap(120, 60)}});
  ManagerDriver ui;
  ui.Run([&] { ui.Window().OpenStorage(store); });
  HWND list = ui.Window().List(), preview = ui.Window().Preview();
  SelectRow(list, "small.bmp");
  EXPECT_GT(ZoomOf(ui), 1.0);  // Fit stretches it to the pane

  RECT box;
  GetWindowRect(preview, &box);
  const LPARAM centre = MAKELPARAM((box.left + box.right) / 2, (box.top + box.bottom) / 2);
  const auto wheel = [&](WORD keys, short delta) {
    PostMessageW(preview, WM_MOUSEWHEEL, MAKEWPARAM(keys, static_cast<WORD>(delta)), centre);
  };
  struct Step {
    const char* What;
    std::function<void()> Do;
    double Zoom;
  };
  const Step steps[] = {
      {"Ctrl+0", [&] { PressWith(ui, ui.Handle(), VK_CONTROL, '0'); }, 1.0},
      {"Zoom In", [&] { ui.Command(manager::kCmdZoomIn); }, 1.5},
      {"Ctrl+wheel up", [&] { wheel(MK_CONTROL, WHEEL_DELTA); }, 2.0},
      {"Ctrl+Plus", [&] { PressWith(ui, ui.Handle(), VK_CONTROL, VK_OEM_PLUS); }, 3.0},
      {"Ctrl+Minus", [&] { PressWith(ui, ui.Handle(), VK_CONTROL, VK_OEM_MINUS); }, 2.0},
      {"Ctrl+wheel down two notches", [&] { wheel(MK_CONTROL, -2 * WHEEL_DELTA); }, 1.0},
      {"Zoom Out", [&] { ui.Command(manager::kCmdZoomOut); }, 2.0 / 3},
      {"Actual Size", [&] { ui.Command(manager::kCmdActualSize); }, 1.0},
  };
  for (const Step& step : steps) {
    step.Do();
    EXPECT_TRUE(WaitForZoom(ui, step.Zoom)) << step.What << ": " << ZoomOf(ui);
  }
  EXPECT_FALSE(Checked(ui, manager::kCmdFit));
  ExpectDrawnAt(ui, 120, 60);

  // Twice its size: larger than the pane, with scroll bars the wheel moves.
  SelectRow(list, "large.bmp");
  EXPECT_DOUBLE_EQ(ZoomOf(ui), 1.0);
  ASSERT_TRUE(HasScrollBars(preview));
  const int before = GetScrollPos(preview, SB_VERT);
  wheel(0, -WHEEL_DELTA);
  EXPECT_TRUE(WaitUntil([&] { return GetScrollPos(preview, SB_VERT) > before; }));

  ui.Command(manager::kCmdFit);
  EXPECT_TRUE(WaitUntil([&] { return ZoomOf(ui) < 0.6; }));
  EXPECT_TRUE(Checked(ui, manager::kCmdFit));
  EXPECT_FALSE(HasScrollBars(preview));
}

// Whether the centre band of the preview holds anything but white: the
// notice's letters.
bool PreviewHasText(ManagerDriver& ui) {
  const RECT client = PaintedPreview(ui);
  HWND preview = ui.Window().Preview();
  for (int y = client.bottom / 2 - 8; y <= client.bottom / 2 + 8; ++y)
    for (int x = 4; x < client.right - 4; ++x)
      if (PixelAt(preview, x, y) != kWhite) return true;
  return false;
}

// A stored file that cannot be shown (not a picture, a cut-off picture, a
// file whose stored pages are damaged) says so in the pane; the next good
// picture takes the words away, and so does a folder.
TEST(Viewing, UndecodableFileSaysCannotDisplayUntilAGoodPicture) {
  TempDir dir;
  const std::string store = dir.File("bad.pst");
  const std::vector<uint8_t> cut = [] {
    std::vector<uint8_t> b = Bitmap(100, 100);
    b.resize(40);
    return b;
  }();
  const std::vector<uint8_t> green = Bitmap(100, 100, 0x00FF00);
  MakeStorage(store,
              {{"\\text.jpg", std::vector<uint8_t>(5000, 'x')}, {"\\cut.bmp", cut}, {"\\green.bmp", green},
               {"\\good.bmp", Bitmap(120, 60)}},
              {"\\sub"});
  {
    // One byte of the green picture's pixels changed on disk: its page no
    // longer matches its checksum.
    std::vector<uint8_t> bytes = ReadAll(store);
    const std::vector<uint8_t> run(green.begin() + 54, green.begin() + 54 + 300);
    const auto at = std::search(bytes.begin(), bytes.end(), run.begin(), run.end());
    ASSERT_NE(at, bytes.end());
    at[100] ^= 0xFF;
    std::ofstream(store, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ManagerDriver ui;
  ui.Run([&] { ui.Window().OpenStorage(store); });
  HWND list = ui.Window().List();
  const auto notice = [&] {
    std::wstring text;
    ui.Run([&] { text = ui.Window().PreviewView()->Notice(); });
    return text;
  };
  for (const char* bad : {"text.jpg", "cut.bmp", "green.bmp"}) {
    SelectRow(list, bad);
    EXPECT_EQ(notice(), manager::kCannotDisplay) << bad;
    EXPECT_TRUE(PreviewHasText(ui)) << bad;
    SelectRow(list, "good.bmp");
    EXPECT_EQ(notice(), L"") << "after " << bad;
    const RECT client = PaintedPreview(ui);
    const int quarter = static_cast<int>(30 * ZoomOf(ui));
    EXPECT_EQ(PixelAt(ui.Window().Preview(), client.right / 2 - quarter, client.bottom / 2), kRed) << "after " << bad;
    EXPECT_EQ(PixelAt(ui.Window().Preview(), client.right / 2 + quarter, client.bottom / 2), kBlue) << "after " << bad;
  }
  SelectRow(list, "text.jpg");
  SelectRow(list, "[sub]");
  EXPECT_EQ(notice(), L"");
  EXPECT_FALSE(PreviewHasText(ui));
}

// Tab and Shift+Tab go round tree, list and preview; Enter opens the folder
// chosen in the list and Backspace goes back up, choosing the folder left;
// Ctrl+A chooses every row; a double-click opens a folder, and on a file
// whose password was declined shows it, asking again.
TEST(Viewing, KeysAndDoubleClicksMoveAroundTheStorage) {
  TempDir dir;
  const std::string store = dir.File("keys.pst");
  const std::vector<uint8_t> picture = Bitmap(120, 60);
  MakeStorage(store, {{"\\a\\b\\deep.bmp", picture}, {"\\x.bmp", picture}, {"\\y.bmp", picture}}, {"\\a", "\\a\\b"});
  {
    TSingleFileSystem fs(store, kReadWriteExclusive, "", "", "", 0, Env::Default());
    TSFSFileStream(&fs, "\\locked.bmp", kModeCreate, "pw").Write(picture.data(), static_cast<int32_t>(picture.size()));
  }
  ManagerDriver ui;
  ui.Run([&] { ui.Window().OpenStorage(store); });
  HWND tree = ui.Window().Tree(), list = ui.Window().List(), preview = ui.Window().Preview();

  ui.Run([&] { SetFocus(list); });
  struct Move {
    int Modifier;
    HWND Expected;
  };
  for (const Move& move : {Move{0, preview}, Move{0, tree}, Move{0, list}, Move{VK_SHIFT, tree}, Move{VK_SHIFT, preview}}) {
    HWND from = FocusOf(ui.Handle());
    if (move.Modifier != 0) PressWith(ui, from, move.Modifier, VK_TAB);
    else PressKey(from, VK_TAB);
    EXPECT_EQ(WaitForFocus(ui.Handle(), move.Expected), move.Expected);
  }

  ui.Run([&] { SetFocus(list); });
  SelectRow(list, "[a]");
  PressKey(list, VK_RETURN);
  EXPECT_TRUE(WaitUntil([&] { return ListNames(list) == std::set<std::string>{"[b]"}; }));
  SelectRow(list, "[b]");
  PressKey(list, VK_RETURN);
  EXPECT_TRUE(WaitUntil([&] { return ListNames(list) == std::set<std::string>{"deep.bmp"}; }));
  PressKey(list, VK_BACK);
  EXPECT_TRUE(WaitUntil([&] { return ListNames(list) == std::set<std::string>{"[b]"}; }));
  PressKey(list, VK_BACK);
  ASSERT_TRUE(WaitUntil([&] { return ListCount(list) == 4; }));
  EXPECT_EQ(SelectedCount(list), 1);
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), RowOf(list, "[a]"));
  PressKey(list, VK_BACK);  // at the root: nothing to go up to
  PressWith(ui, list, VK_CONTROL, 'A');
  EXPECT_TRUE(WaitUntil([&] { return SelectedCount(list) == 4; }));

  // On the row chosen already, as the first click of a double-click leaves
  // it.
  const auto doubleClick = [&](const std::string& row) {
    RECT item{};
    item.left = LVIR_LABEL;
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(RowOf(list, row)), reinterpret_cast<LPARAM>(&item));
    PostMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(item.left + 4, (item.top + item.bottom) / 2));
  };
  SelectRow(list, "locked.bmp");
  const std::string caption = "Password for \"locked.bmp\"";
  HWND prompt = ui.WaitForDialog(caption);
  ASSERT_NE(prompt, nullptr);
  Click(GetDlgItem(prompt, IDCANCEL));
  ASSERT_TRUE(WaitUntilGone(prompt));
  doubleClick("locked.bmp");
  prompt = ui.WaitForDialog(caption);
  ASSERT_NE(prompt, nullptr) << "asked again";
  Type(FindWindowExA(prompt, nullptr, "Edit", nullptr), "pw");
  Click(GetDlgItem(prompt, IDOK));
  EXPECT_TRUE(WaitUntil([&] {
    int width = 0;
    ui.Run([&] { width = ui.Window().PreviewView()->ImageWidth(); });
    return width == 120;
  }));

  SelectRow(list, "[a]");
  doubleClick("[a]");
  EXPECT_TRUE(WaitUntil([&] { return ListNames(list) == std::set<std::string>{"[b]"}; }));
}

// The visible popup menu of the window's thread; null after a generous
// timeout.
HWND WaitForPopupMenu(ManagerDriver& ui) {
  HWND found = nullptr;
  const DWORD thread = GetWindowThreadProcessId(ui.Handle(), nullptr);
  WaitUntil([&] {
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM out) {
          char cls[16] = {};
          GetClassNameA(window, cls, sizeof cls);
          if (std::string(cls) != "#32768" || !IsWindowVisible(window)) return TRUE;
          *reinterpret_cast<HWND*>(out) = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found != nullptr;
  });
  return found;
}

struct MenuItem {
  int Id;
  std::string Text;
  bool Grayed;
};

std::vector<MenuItem> MenuItems(HWND popup) {
  std::vector<MenuItem> items;
  auto menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    if ((state & MF_SEPARATOR) != 0) continue;
    char text[128] = {};
    GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    items.push_back({static_cast<int>(GetMenuItemID(menu, i)), text, (state & (MF_GRAYED | MF_DISABLED)) != 0});
  }
  return items;
}

const MenuItem* Find(const std::vector<MenuItem>& items, int id) {
  for (const MenuItem& item : items)
    if (item.Id == id) return &item;
  return nullptr;
}

// The context menus hold the window's own Storage commands, grayed where
// they do not apply here, with Open first for one entry of the list; the
// menu key, Shift+F10 and a right click bring them; Open chosen from it
// opens the folder.
TEST(Viewing, ContextMenusOfferTheCommandsThatApply) {
  TempDir dir;
  const std::string store = dir.File("menu.pst");
  MakeStorage(store, {{"\\sub\\inner.bmp", Bitmap(120, 60)}, {"\\top.bmp", Bitmap(120, 60)}}, {"\\sub"});
  ManagerDriver ui;
  ui.Run([&] { ui.Window().OpenStorage(store); });
  HWND list = ui.Window().List(), tree = ui.Window().Tree();

  struct Case {
    const char* What;
    HWND Control;
    const char* Row;  // chosen first in the list; null: nothing chosen
    std::function<void()> Open;
    bool HasOpen, DeleteGrayed, ExtractGrayed, HasSelectAll;
  };
  const Case cases[] = {
      {"menu key on a folder of the list", list, "[sub]", [&] { PressKey(list, VK_APPS); }, true, false, false, true},
      {"right click beside the rows", list, nullptr,
       [&] {
         RECT box;
         GetWindowRect(list, &box);
         PostMessageW(list, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), MAKELPARAM(box.left + 40, box.bottom - 20));
       },
       false, true, true, true},
      {"Shift+F10 on the tree's root", tree, nullptr, [&] { PressWith(ui, tree, VK_SHIFT, VK_F10); }, false, true, true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    if (c.Row != nullptr) {
      SelectRow(list, c.Row);
    } else {
      LVITEMW clear{};
      clear.stateMask = LVIS_SELECTED;
      SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear));
    }
    ui.Run([&] { SetFocus(c.Control); });
    c.Open();
    HWND popup = WaitForPopupMenu(ui);
    ASSERT_NE(popup, nullptr);
    const std::vector<MenuItem> items = MenuItems(popup);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front().Id == manager::kCmdOpenSelected, c.HasOpen);
    EXPECT_EQ(Find(items, manager::kCmdSelectAll) != nullptr, c.HasSelectAll);
    for (int id : {manager::kCmdAddFiles, manager::kCmdAddFolder, manager::kCmdNewFolder, manager::kCmdExtractAll}) {
      ASSERT_NE(Find(items, id), nullptr) << id;
      EXPECT_FALSE(Find(items, id)->Grayed) << Find(items, id)->Text;
    }
    ASSERT_NE(Find(items, manager::kCmdDelete), nullptr);
    EXPECT_EQ(Find(items, manager::kCmdDelete)->Text, "&Delete\tDel");
    EXPECT_EQ(Find(items, manager::kCmdDelete)->Grayed, c.DeleteGrayed);
    ASSERT_NE(Find(items, manager::kCmdExtractSelected), nullptr);
    EXPECT_EQ(Find(items, manager::kCmdExtractSelected)->Grayed, c.ExtractGrayed);
    if (c.HasOpen) {
      // The first item, chosen with the keys: the folder opens.
      PressKey(popup, VK_DOWN);
      PressKey(popup, VK_RETURN);
      EXPECT_TRUE(WaitUntil([&] { return ListNames(list) == std::set<std::string>{"inner.bmp"}; }));
      PressKey(list, VK_BACK);
      ASSERT_TRUE(WaitUntil([&] { return ListCount(list) == 2; }));
    } else {
      PressKey(popup, VK_ESCAPE);
    }
    EXPECT_TRUE(WaitUntilGone(popup));
  }
}

// The names a DROPFILES block in an HGLOBAL holds.
std::vector<fsys::path> DroppedFiles(HGLOBAL block) {
  std::vector<fsys::path> files;
  auto drop = static_cast<HDROP>(block);
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::wstring name(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    name.resize(DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
    files.emplace_back(name);
  }
  return files;
}

// A drag of the list's selection offers the shell the files and folders,
// extracted whole into the window's temporary folder when first asked for
// and only then; the same ones when asked again; none of them added back
// when dropped on the window; the temporary folder gone with the window. A
// real OLE drag would need the mouse of the display moved under Wine, so
// the drag's data object is driven here as the shell's drop target drives
// it.
TEST(Viewing, DragOutOffersTheSelectionAsExtractedFiles) {
  TempDir dir;
  const std::string store = dir.File("drag.pst");
  const std::vector<uint8_t> picture = Bitmap(120, 60), other = Bitmap(30, 20);
  MakeStorage(store, {{"\\pics\\a.bmp", picture}, {"\\pics\\deep\\b.bmp", other}, {"\\top.bmp", picture},
                      {"\\left.bmp", other}},
              {"\\pics", "\\pics\\deep"});
  fsys::path root;
  {
    ManagerDriver ui;
    ui.Run([&] { ui.Window().OpenStorage(store); });
    HWND list = ui.Window().List();
    SelectRow(list, "[pics]");
    LVITEMW add{};
    add.state = add.stateMask = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(RowOf(list, "top.bmp")), reinterpret_cast<LPARAM>(&add));
    ASSERT_EQ(SelectedCount(list), 2);

    IDataObject* data = nullptr;
    ui.Run([&] { data = ui.Window().NewDragData(); });
    ASSERT_NE(data, nullptr);
    FORMATETC files{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    FORMATETC text{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    HRESULT asked = E_FAIL, unoffered = S_OK;
    IEnumFORMATETC* formats = nullptr;
    FORMATETC offered[2] = {};
    ULONG count = 0;
    ui.Run([&] {
      asked = data->QueryGetData(&files);
      unoffered = data->QueryGetData(&text);
      if (SUCCEEDED(data->EnumFormatEtc(DATADIR_GET, &formats))) {
        formats->Next(2, offered, &count);
        formats->Release();
      }
    });
    EXPECT_EQ(asked, S_OK);
    EXPECT_NE(unoffered, S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(offered[0].cfFormat, CF_HDROP);
    EXPECT_TRUE(ui.Window().DragFiles().empty()) << "nothing extracted before the target asks";

    std::vector<fsys::path> first, second;
    for (auto* got : {&first, &second}) {
      STGMEDIUM medium{};
      HRESULT result = E_FAIL;
      ui.Run([&] { result = data->GetData(&files, &medium); });
      ASSERT_EQ(result, S_OK);
      ASSERT_EQ(medium.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
      *got = DroppedFiles(medium.hGlobal);
      ReleaseStgMedium(&medium);
    }
    ui.Run([&] { data->Release(); });
    EXPECT_EQ(first, second);
    std::set<std::string> names;
    for (const fsys::path& p : first) names.insert(p.filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"pics", "top.bmp"}));
    root = ui.Window().DragFiles();
    ASSERT_FALSE(root.empty());
    const fsys::path folder = first.front().parent_path();
    EXPECT_EQ(folder.parent_path(), root);
    EXPECT_EQ(ReadAll((folder / "top.bmp").string()), picture);
    EXPECT_EQ(ReadAll((folder / "pics" / "a.bmp").string()), picture);
    EXPECT_EQ(ReadAll((folder / "pics" / "deep" / "b.bmp").string()), other);
    EXPECT_FALSE(fsys::exists(folder / "left.bmp"));

    // Dropped back on the window (the list's own files): nothing is added.
    const int done = ui.Window().CompletedOperations();
    ui.Drop(first);
    ui.WaitForOperations(done + 1);
    ui.Run([&] { EXPECT_EQ(ui.Window().Storage()->StorageInfo().Files, 4); });
    EXPECT_TRUE(fsys::exists(root));
  }
  EXPECT_FALSE(fsys::exists(root)) << "removed when the manager closed";
}

}  // namespace
}  // namespace pictavo::testing
