// What the manager remembers from one window to the next and what its list,
// tree and properties windows show: driven through real messages under Wine
// and a display, each window with a settings key of its own or, where the
// remembering is what is tested, two windows one after the other on one key.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "tests/plugin/dialogs/DialogDriver.h"
#include "tests/support/SampleFiles.h"
#include "tests/support/TempDir.h"
#include "tests/tools/manager/ManagerDriver.h"
#include "tools/manager/WideText.h"
#include "tools/manager/ManagerLooks.h"
#include "tools/manager/PictureSize.h"
#include "tools/manager/PropertiesDialog.h"

namespace pictavo::testing {
namespace {

using test::TempDir;
using test::WriteAll;
namespace fsys = std::filesystem;

// Removes a window's settings key when the test ends, however it ends.
struct SettingsKey {
  // Each SettingsKey makes a key of its own, and drivers given the same object's Key share one set
  // of settings. Declare it ahead of the drivers: locals are destroyed in reverse order, so the
  // key is removed after the last window using it.
  std::wstring Key = UniqueSettingsKey();
  ~SettingsKey() { RemoveSettings(Key); }
};

// The outer rectangle in screen coordinates, frame included. For a top-level window these are the
// measures SetWindowPos takes, so a place that was set can be compared directly.
RECT PlaceOf(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  return r;
}

// The right edge of a RECT lies just past the window, so the plain difference is the width: 60 to
// 1060 is 1000.
int WidthOf(HWND window) {
  const RECT r = PlaceOf(window);
  return r.right - r.left;
}

// The Dimensions cell of each row, by the row's name.
std::map<std::string, std::string> DimensionsByName(ManagerDriver& ui) {
  std::map<std::string, std::string> cells;
  // The lambda fills cells by reference, and cells is returned straight after, so this relies on
  // Run coming back only once the lambda has finished. Rows that share a name would leave only the
  // last one's cell.
  ui.Run([&] {
    HWND list = ui.Window().List();
    for (int i = 0, n = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); i < n; ++i)
      cells[CellText(list, i, manager::kColName)] = CellText(list, i, manager::kColDimensions);
  });
  return cells;
}

// ASSERT_TRUE needs a void function and, on failure, leaves this helper only; the calling test is
// marked as failed but goes on.
void SelectOnly(HWND list, const std::string& name) {
  ASSERT_TRUE(SelectOnlyRow(list, name)) << name;
}

// Alt+Enter as the keyboard gives it: Alt down in the thread's key state, a
// system key with the context bit.
void PressAltEnter(ManagerDriver& ui, HWND target) {
  // Sets the key state of the thread it runs on, so it has to go through ui.Run or ui.Post to
  // reach the window's thread. The whole table is read first, so the other keys keep their state;
  // the high bit, 0x80, means down.
  const auto alt = [](bool down) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_MENU] = keys[VK_LMENU] = down ? 0x80 : 0;
    SetKeyboardState(keys);
  };
  ui.Run([&] { alt(true); });
  // Bit 0 is a repeat count of one and bit 29 the context bit. The key-up below also sets bits 30
  // and 31: the key was down before and is now being released.
  PostMessageA(target, WM_SYSKEYDOWN, VK_RETURN, 0x20000001);
  PostMessageA(target, WM_SYSKEYUP, VK_RETURN, 0xE0000001);
  // Alt must still be down when the window handles the queued Enter, so its release is posted
  // behind the key messages. The lambda is captured by copy because this function may have
  // returned by the time it runs.
  ui.Post([alt] { alt(false); });
}

// The label and value pairs a properties window shows.
std::map<std::string, std::string> PropertiesShown(HWND window) {
  std::map<std::string, std::string> shown;
  // Labels and values alternate by control id: a label at kPropertyLabel, its value at the next
  // id, the next label at the one after. The first missing label id ends the walk, so the ids must
  // have no gaps.
  for (int id = manager::kPropertyLabel; GetDlgItem(window, id) != nullptr; id += 2) {
    std::string label = WindowText(GetDlgItem(window, id));
    // The colon is dropped so that tests look a value up by its bare label, such as "Size".
    if (!label.empty() && label.back() == ':') label.pop_back();
    shown[label] = WindowText(GetDlgItem(window, id + 1));
  }
  return shown;
}

// Puts a comma wherever the number of digits left is a multiple of three: in 1234567 that is
// before the 2, with six left, and before the 5, with three left, giving 1,234,567. Expects n to
// be zero or more, since a minus sign would be counted as a digit.
std::string Grouped(int64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// A storage made of the given host files, added through a drop.
void DropInto(ManagerDriver& ui, const fsys::path& store, const std::vector<fsys::path>& files) {
  // Read before anything starts: opening the storage and the drop each add one to the count, hence
  // the wait for two more.
  const int before = ui.Window().CompletedOperations();
  ui.Run([&] { ui.Window().OpenStorage(store); });
  ui.Drop(files);
  ui.WaitForOperations(before + 2);
}

TEST(ManagerLooks, PlaceSplittersColumnsAndFoldersAreRememberedByTheNextWindow) {
  TempDir dir;
  SettingsKey settings;
  const std::string store = dir.File("album.pst");
  TSingleFileSystem::CreateStorage(store, "", "", "", 2, -1, Env::Default());
  WriteAll(dir.File("photo.jpg"), test::SampleFile(test::kSampleJpeg));
  const fsys::path out = dir.Path() / "out";
  fsys::create_directories(out);
  // Declared outside the block so that the width outlives the first window and can be compared
  // with the second one's.
  int treeWidth = 0;
  {
    // This driver is destroyed at the end of the block, before the second one is made on the same
    // key, so the checks after the block see what was kept under the key and not a live window's
    // state.
    ManagerDriver ui(settings.Key);
    DropInto(ui, store, {dir.Path() / "photo.jpg"});
    ui.Run([&] {
      SetWindowPos(ui.Handle(), nullptr, 60, 40, 1000, 640, SWP_NOZORDER);
      SendMessageW(ui.Window().List(), LVM_SETCOLUMNWIDTH, manager::kColSize, 97);
    });
    // The tree's splitter dragged 70 pixels to the right with the mouse.
    const int before = WidthOf(ui.Window().Tree());
    // Both ends of the drag lie the same 2 pixels past the tree's width, so that offset cancels
    // out: with a tree 200 wide, the press is at 202, the release at 272, and the tree must end up
    // 270 wide.
    const LPARAM from = MAKELPARAM(before + 2, 100), to = MAKELPARAM(before + 72, 100);
    PostMessageW(ui.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, from);
    PostMessageW(ui.Handle(), WM_MOUSEMOVE, MK_LBUTTON, to);
    PostMessageW(ui.Handle(), WM_LBUTTONUP, 0, to);
    // The mouse messages are only posted, so the width is polled until the window has worked
    // through them.
    ASSERT_TRUE(WaitUntil([&] { return WidthOf(ui.Window().Tree()) == before + 70; }));
    treeWidth = before + 70;
    std::vector<fsys::path> starts;
    ui.Run([&] {
      // Takes the place of the folder chooser: it notes the folder the chooser would have started
      // in and answers with out at once, so nobody has to work a dialog.
      ui.Window().ChooseFolder = [&](HWND, const std::string&, const fsys::path& start) {
        starts.push_back(start);
        return out;
      };
    });
    const int done = ui.Window().CompletedOperations();
    ui.Command(manager::kCmdExtractAll);
    EXPECT_EQ(ui.ConfirmMessage(), "1 file was extracted to " + manager::PathText(out) + ".");
    ui.WaitForOperations(done + 1);
    EXPECT_TRUE(fsys::exists(out / "photo.jpg"));
    // Exactly one question, with an empty start: under a fresh key no folder for extracting is
    // remembered yet.
    EXPECT_EQ(starts, std::vector<fsys::path>{fsys::path()});
  }
  ManagerDriver ui(settings.Key);
  const RECT place = PlaceOf(ui.Handle());
  EXPECT_EQ(place.left, 60);
  EXPECT_EQ(place.top, 40);
  EXPECT_EQ(place.right - place.left, 1000);
  EXPECT_EQ(place.bottom - place.top, 640);
  EXPECT_EQ(WidthOf(ui.Window().Tree()), treeWidth);
  EXPECT_EQ(SendMessageW(ui.Window().List(), LVM_GETCOLUMNWIDTH, manager::kColSize, 0), 97);
  ui.Run([&] {
    // The temporary folder may have been given as a relative path through the environment, while
    // the remembered folder is a full one, so the expected path is made absolute.
    EXPECT_EQ(ui.Window().StartFolder(manager::kFolderExtract), fsys::absolute(out));
    // No chooser was used for the storage in the first window; this place comes from opening
    // album.pst in DropInto.
    EXPECT_EQ(ui.Window().StartFolder(manager::kFolderStorage), fsys::absolute(dir.Path()));
    // A chooser of another kind has no place of its own yet.
    EXPECT_EQ(ui.Window().StartFolder(manager::kFolderAddFolder), fsys::path());
  });
  // A remembered folder that has gone is no place to start.
  fsys::remove_all(out);
  // The same window is asked again, so the folder's existence has to be checked at the time of the
  // question and not just when the settings are loaded.
  ui.Run([&] { EXPECT_EQ(ui.Window().StartFolder(manager::kFolderExtract), fsys::path()); });
}

// Finds the item by its command id, not its position. An id that is not in the menu gives empty
// text, which the tests use to check where the recent list ends.
std::wstring MenuText(HMENU menu, int id) {
  wchar_t text[512] = L"";
  if (GetMenuStringW(menu, static_cast<UINT>(id), text, 512, MF_BYCOMMAND) <= 0) return L"";
  return text;
}

TEST(ManagerLooks, RecentStorageReopensAndAMissingOneIsDropped) {
  TempDir dir;
  SettingsKey settings;
  // Remembered as full paths, as the menu shows them.
  const fsys::path base = fsys::absolute(dir.Path());
  const fsys::path first = base / "first.pst", second = base / "second & more.pst";
  TSingleFileSystem::CreateStorage(first.string(), "", "", "", 2, -1, Env::Default());
  TSingleFileSystem::CreateStorage(second.string(), "", "", "", 2, -1, Env::Default());
  {
    ManagerDriver ui(settings.Key);
    ui.Run([&] {
      ui.Window().OpenStorage(first);
      ui.Window().OpenStorage(second);
      ui.Window().CloseStorage();
    });
    HMENU menu = GetMenu(ui.Handle());
    // The storage opened last comes first, and closing it does not take it off the list. The
    // single & marks the digit as the menu's access key; the one in the file name must be doubled,
    // or the menu would take it for another such mark.
    EXPECT_EQ(MenuText(menu, manager::kCmdRecentFirst), L"&1 " + base.native() + L"\\second && more.pst");
    EXPECT_EQ(MenuText(menu, manager::kCmdRecentFirst + 1), L"&2 " + first.native());
    EXPECT_EQ(MenuText(menu, manager::kCmdRecentFirst + 2), L"");

    // File > 2 opens the first storage again, which now leads the list.
    const int done = ui.Window().CompletedOperations();
    ui.Command(manager::kCmdRecentFirst + 1);
    ui.WaitForOperations(done + 1);
    ui.Run([&] {
      EXPECT_EQ(ui.Window().StoragePath(), first);
      EXPECT_EQ(ui.Window().RecentStorages(), (std::vector<fsys::path>{first, second}));
      ui.Window().CloseStorage();
    });
  }
  fsys::remove(second);
  ManagerDriver ui(settings.Key);
  // The deleted file is still listed after a restart; its entry goes only when the command below
  // tries to open it.
  ui.Run([&] { EXPECT_EQ(ui.Window().RecentStorages(), (std::vector<fsys::path>{first, second})); });
  const int done = ui.Window().CompletedOperations();
  ui.Command(manager::kCmdRecentFirst + 1);
  HWND box = ui.WaitForDialog(manager::kAppTitle);
  ASSERT_NE(box, nullptr);
  EXPECT_NE(ManagerDriver::MessageText(box).find("is no longer there"), std::string::npos)
      << ManagerDriver::MessageText(box);
  EXPECT_NE(ManagerDriver::MessageText(box).find("second & more.pst"), std::string::npos);
  Click(GetDlgItem(box, IDOK));
  // An attempt that ends in the message box counts as a completed operation too.
  ui.WaitForOperations(done + 1);
  ui.Run([&] {
    EXPECT_EQ(ui.Window().Storage(), nullptr);
    EXPECT_EQ(ui.Window().RecentStorages(), std::vector<fsys::path>{first});
  });
  EXPECT_EQ(MenuText(GetMenu(ui.Handle()), manager::kCmdRecentFirst + 1), L"");
}

// Keeps only the two arrow bits of the header's format, so the result can be compared with
// HDF_SORTUP, HDF_SORTDOWN or 0 whatever else, such as alignment, is set there.
int HeaderFormat(HWND list, int column) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  HDITEMW item{};
  item.mask = HDI_FORMAT;
  SendMessageW(header, HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&item));
  return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
}

// The item's rectangle is in the header's own client coordinates, as mouse messages need. The
// middle of the item keeps clear of the dividers at its edges, where a press would start a resize.
// The click is only posted, so callers must wait for its effect.
void ClickHeader(HWND list, int column) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  RECT r;
  SendMessageW(header, HDM_GETITEMRECT, column, reinterpret_cast<LPARAM>(&r));
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  PostMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(header, WM_LBUTTONUP, 0, at);
}

TEST(ManagerLooks, SortArrowShowsOnTheSortedColumnAndItsDirection) {
  TempDir dir;
  const std::string store = dir.File("sorted.pst");
  TSingleFileSystem::CreateStorage(store, "", "", "", 2, -1, Env::Default());
  // By name large.bin comes first, by size small.bin, so the first row alone tells the two orders
  // apart.
  WriteAll(dir.File("small.bin"), RandomBytes(100, 1));
  WriteAll(dir.File("large.bin"), RandomBytes(9000, 2));
  ManagerDriver ui;
  DropInto(ui, store, {dir.Path() / "small.bin", dir.Path() / "large.bin"});
  HWND list = ui.Window().List();
  EXPECT_EQ(HeaderFormat(list, manager::kColName), HDF_SORTUP);
  EXPECT_EQ(HeaderFormat(list, manager::kColSize), 0);

  ClickHeader(list, manager::kColSize);
  ASSERT_TRUE(WaitUntil([&] { return HeaderFormat(list, manager::kColSize) == HDF_SORTUP; }));
  EXPECT_EQ(HeaderFormat(list, manager::kColName), 0);
  EXPECT_EQ(CellText(list, 0, manager::kColName), "small.bin");

  ClickHeader(list, manager::kColSize);
  ASSERT_TRUE(WaitUntil([&] { return HeaderFormat(list, manager::kColSize) == HDF_SORTDOWN; }));
  EXPECT_EQ(CellText(list, 0, manager::kColName), "large.bin");
  // A refill keeps the arrow where the order is.
  PressKey(ui.Handle(), VK_F5);
  // An empty task, run only for the wait: the window gets its turn at F5 before the arrow is read.
  ui.Run([] {});
  EXPECT_EQ(HeaderFormat(list, manager::kColSize), HDF_SORTDOWN);
}

// The folder shown stays marked in the tree, in the selection's colours and
// in bold, while the focus is in the list; the others are neither.
TEST(ManagerLooks, CurrentFolderStaysMarkedInTheTreeWithoutTheFocus) {
  TempDir dir;
  const std::string store = dir.File("tree.pst");
  TSingleFileSystem::CreateStorage(store, "", "", "", 2, -1, Env::Default());
  fsys::create_directories(dir.Path() / "shown");
  fsys::create_directories(dir.Path() / "other");
  WriteAll((dir.Path() / "shown" / "a.bin").string(), RandomBytes(10, 5));
  ManagerDriver ui;
  DropInto(ui, store, {dir.Path() / "shown", dir.Path() / "other"});
  HWND tree = ui.Window().Tree();
  ui.Run([&] {
    // Moving the focus to the list after the folder is shown sets up the case under test; the
    // forced redraw then paints the tree in that state before any pixel is read.
    ui.Window().ShowFolder(ui.Window().Storage()->FindEntry("\\shown"));
    SetFocus(ui.Window().List());
    RedrawWindow(tree, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  });
  SettlePainting(ui.Handle());
  std::map<std::string, std::pair<bool, COLORREF>> marks;  // bold, colour behind the name
  ui.Run([&] {
    // Walks only the folders directly below the root, which is where both dropped folders land.
    for (HTREEITEM item = TreeView_GetChild(tree, TreeView_GetRoot(tree)); item != nullptr;
         item = TreeView_GetNextSibling(tree, item)) {
      wchar_t text[64] = L"";
      TVITEMW info{};
      info.mask = TVIF_TEXT | TVIF_STATE;
      info.stateMask = TVIS_BOLD;
      info.hItem = item;
      info.pszText = text;
      info.cchTextMax = 64;
      SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info));
      const RECT r = TreeItemRect(tree, item);
      // One pixel in from the item's left edge and halfway down, to read the background and not a
      // letter of the name.
      marks[Utf8Of(text)] = {(info.state & TVIS_BOLD) != 0, PixelAt(tree, r.left + 1, (r.top + r.bottom) / 2)};
    }
  });
  // Checked first because marks[...] below would quietly make an unmarked entry for a folder that
  // was not found.
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_TRUE(marks["shown"].first);
  EXPECT_EQ(marks["shown"].second, GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_FALSE(marks["other"].first);
  EXPECT_NE(marks["other"].second, GetSysColor(COLOR_HIGHLIGHT));
}

TEST(ManagerLooks, DimensionsColumnReadsPictureHeadersThroughTheStorage) {
  TempDir dir;
  const std::string store = dir.File("pictures.pst");
  TSingleFileSystem::CreateStorage(store, "", "", "", 2, -1, Env::Default());
  WriteAll(dir.File("photo.jpg"), test::SampleFile(test::kSampleJpeg));
  WriteAll(dir.File("icon.png"), test::SampleFile(test::kSamplePng));
  // Has a picture's name but no picture header, so its cell must stay blank.
  WriteAll(dir.File("noise.jpg"), RandomBytes(5000, 3));
  fsys::create_directories(dir.Path() / "locked");
  WriteAll((dir.Path() / "locked" / "secret.png").string(), test::SampleFile(test::kSamplePng));
  {
    ManagerDriver ui;
    DropInto(ui, store, {dir.Path() / "photo.jpg", dir.Path() / "icon.png", dir.Path() / "noise.jpg"});
    // The file itself is added, not the folder holding it, so its row appears in the same list as
    // the other pictures.
    ui.Run([&] { ui.Window().AddPaths({dir.Path() / "locked" / "secret.png"}, manager::AddChoice{5, "pw"}); });
    std::map<std::string, std::string> cells = DimensionsByName(ui);
    // C3 97 is the multiplication sign in UTF-8. The space after it also ends the escape: a hex
    // escape takes in every hex digit that follows, so "\x97250" would be read as a single
    // character.
    EXPECT_EQ(cells["photo.jpg"], "400 \xC3\x97 250");  // behind an EXIF segment
    EXPECT_EQ(cells["icon.png"], "128 \xC3\x97 128");
    EXPECT_EQ(cells["noise.jpg"], "");
    // Added with its password in this window: that password is known.
    EXPECT_EQ(cells["secret.png"], "128 \xC3\x97 128");
  }
  // Opened anew, the protected file's password is not known: nothing shows.
  ManagerDriver ui;
  ui.Run([&] { ui.Window().OpenStorage(store); });
  std::map<std::string, std::string> cells = DimensionsByName(ui);
  EXPECT_EQ(cells["secret.png"], "");
  // A size still shows here, so the column was filled and the blank above is down to the missing
  // password.
  EXPECT_EQ(cells["icon.png"], "128 \xC3\x97 128");
}

// A stream over bytes in memory, for the header reader's damaged inputs.
class BytesStream : public TStream {
public:
  explicit BytesStream(std::vector<uint8_t> bytes) : FBytes(std::move(bytes)) {}
  int32_t Read(void* buffer, int32_t count) override {
    // Gives what is left, down to nothing: with 10 bytes, a read of 4 at position 8 returns 2, and
    // one at position 20 returns 0, as the negative remainder is raised to zero.
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, static_cast<int64_t>(FBytes.size()) - FAt));
    if (n > 0) std::memcpy(buffer, FBytes.data() + FAt, static_cast<size_t>(n));
    FAt += n;
    // Reads that return nothing are counted too, so a reader that keeps trying at the end of the
    // data also runs into the test's limit.
    ++Reads;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, uint16_t origin) override {
    // An origin other than the beginning or the current position counts from the end. The position
    // is held at zero or above but may pass the end, where Read gives 0.
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FAt : static_cast<int64_t>(FBytes.size());
    FAt = std::max<int64_t>(0, base + offset);
    return FAt;
  }
  void SetSize(int64_t) override {}
  int Reads = 0;

private:
  std::vector<uint8_t> FBytes;
  int64_t FAt = 0;
};

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> b;
  for (int v : values) b.push_back(static_cast<uint8_t>(v));
  return b;
}

TEST(ManagerLooks, PictureHeaderReaderTakesOnlyWhatTheHeaderSays) {
  // 64 bytes are enough: the signature, the first chunk's length and type, and the width and
  // height all lie within the first 24.
  std::vector<uint8_t> png = test::SampleFile(test::kSamplePng, 64);
  // The sizes are little-endian, width first: 20 03 is 0x0320, or 800, and 58 02 is 0x0258, or
  // 600.
  std::vector<uint8_t> gif = Bytes({'G', 'I', 'F', '8', '9', 'a', 0x20, 0x03, 0x58, 0x02});
  gif.resize(40, 0);
  std::vector<uint8_t> bmp(54, 0);
  // The height E0 FF FF FF is -32 as a little-endian signed number. A negative height marks rows
  // stored from the top down, so the reader must give 32.
  bmp[0] = 'B', bmp[1] = 'M', bmp[14] = 40, bmp[18] = 64, bmp[22] = 0xE0, bmp[23] = 0xFF, bmp[24] = 0xFF, bmp[25] = 0xFF;
  std::vector<uint8_t> core(40, 0);
  // The header length of 12 at offset 14 marks the older layout, whose width and height are 16
  // bits each, at offsets 18 and 20.
  core[0] = 'B', core[1] = 'M', core[14] = 12, core[18] = 3, core[20] = 5;
  // A JPEG whose first segment claims more than there is.
  const std::vector<uint8_t> cut = Bytes({0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xF0, 0, 0});
  // Segments of length 2 over and over and no frame: bounded, nothing.
  std::vector<uint8_t> endless = Bytes({0xFF, 0xD8});
  // A segment's length counts its own two bytes, so length 2 means no content and each step moves
  // on by just 4 bytes, 16000 in all.
  for (int i = 0; i < 4000; ++i) endless.insert(endless.end(), {0xFF, 0xFE, 0x00, 0x02});
  // Fill bytes, then a progressive frame header.
  const std::vector<uint8_t> progressive =
      Bytes({0xFF, 0xD8, 0xFF, 0xFF, 0xC2, 0x00, 0x11, 0x08, 0x01, 0x02, 0x03, 0x04, 3});
  std::vector<uint8_t> badPng = png;
  // The chunk type starts at offset 12, after the 8-byte signature and the 4-byte chunk length.
  badPng[12] = 'X';  // no IHDR first
  // A JPEG frame header puts the height before the width: 01 02 is 258 and 03 04 is 772, hence 772
  // by 258 for the progressive one.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string expected;
  } cases[] = {
      {"png", png, "128 \xC3\x97 128"},
      {"gif", gif, "800 \xC3\x97 600"},
      {"top-down bmp", bmp, "64 \xC3\x97 32"},
      {"os/2 bmp", core, "3 \xC3\x97 5"},
      {"progressive jpeg", progressive, "772 \xC3\x97 258"},
      {"jpeg cut short", cut, ""},
      {"jpeg without a frame", endless, ""},
      {"png without IHDR", badPng, ""},
      {"empty", {}, ""},
      {"text", Bytes({'h', 'e', 'l', 'l', 'o'}), ""},
  };
  for (const auto& c : cases) {
    BytesStream stream(c.bytes);
    const std::optional<manager::PictureSize> size = manager::ReadPictureSize(stream);
    EXPECT_EQ(size ? manager::DimensionsText(*size) : "", c.expected) << c.what;
    // Well below the 4000 segments of the endless case, so a reader that took even one read for
    // each of them would fail here; it has to give up early.
    EXPECT_LE(stream.Reads, 1100) << c.what;
  }
}

TEST(ManagerLooks, PropertiesOfAFileAndOfASplitStorage) {
  TempDir dir;
  const std::string store = dir.File("split.pst");
  // Parts of 65536 bytes: the 200000 bytes of noise.bin alone need more than three of them, which
  // guarantees the split the checks below rely on.
  constexpr int64_t kPart = 64 * 1024;
  TSingleFileSystem::CreateStorage(store, "", "", "", 0, kPart, Env::Default());
  fsys::create_directories(dir.Path() / "Holiday");
  WriteAll((dir.Path() / "Holiday" / "photo.jpg").string(), test::SampleFile(test::kSampleJpeg));
  WriteAll((dir.Path() / "Holiday" / "noise.bin").string(), RandomBytes(200000, 4));
  ManagerDriver ui;
  DropInto(ui, store, {dir.Path() / "Holiday"});
  ui.Run([&] { ui.Window().ShowFolder(ui.Window().Storage()->FindEntry("\\Holiday")); });
  HWND list = ui.Window().List();
  ui.Run([&] {
    SelectOnly(list, "photo.jpg");
    SetFocus(list);
  });
  PressAltEnter(ui, list);
  HWND window = ui.WaitForDialog("photo.jpg Properties");
  ASSERT_NE(window, nullptr);
  std::map<std::string, std::string> shown = PropertiesShown(window);
  // Taken from the installed sample, whose size may differ from one machine to another.
  const size_t jpegSize = test::SampleFile(test::kSampleJpeg).size();
  EXPECT_EQ(shown["Name"], "photo.jpg");
  EXPECT_EQ(shown["Folder"], "\\Holiday");
  EXPECT_EQ(shown["Compression"], "store");
  EXPECT_EQ(shown["Protection"], "none");
  EXPECT_EQ(shown["Dimensions"], "400 \xC3\x97 250 pixels");
  EXPECT_EQ(shown["Size"], Grouped(static_cast<int64_t>(jpegSize)) + " bytes");
  EXPECT_FALSE(shown["Modified"].empty());
  Click(GetDlgItem(window, IDOK));
  ASSERT_TRUE(WaitUntil([&] { return ui.FindDialog("photo.jpg Properties") == nullptr; }));

  ui.Command(manager::kCmdStorageProperties);
  window = ui.WaitForDialog(manager::kStoragePropertiesCaption);
  ASSERT_NE(window, nullptr);
  shown = PropertiesShown(window);
  std::vector<std::string> parts;
  int64_t total = 0;
  ui.Run([&] {
    // The expected names and total come from the part files on disk, so the window's figures are
    // checked against the real sizes.
    for (const std::string& p : ui.Window().Storage()->StorageInfo().Layout.PartFiles) {
      parts.push_back(fsys::path(p).filename().string());
      total += static_cast<int64_t>(fsys::file_size(p));
    }
  });
  // Fatal, because parts[0] and parts[1] are indexed below.
  ASSERT_GE(parts.size(), 3u);
  EXPECT_EQ(shown["File"], store);
  EXPECT_EQ(shown["Parts"], std::to_string(parts.size()) + " (split)");
  // rfind with position 0 can match only at the start, so this checks that the text begins with
  // the part's name and a comma; what follows is left open.
  EXPECT_EQ(shown["Part 1"].rfind(parts[0] + ", ", 0), 0u) << shown["Part 1"];
  EXPECT_EQ(shown["Part 2"].rfind(parts[1] + ", ", 0), 0u) << shown["Part 2"];
  EXPECT_EQ(shown["Total size"], Grouped(total) + " bytes");
  EXPECT_EQ(shown["Protection"], "none");
  EXPECT_EQ(shown["Contents"], "2 files, 1 folder");
  EXPECT_EQ(shown["Code page of names"], std::to_string(GetACP()));
  EXPECT_FALSE(shown["Pages"].empty());
  EXPECT_FALSE(shown["Free space"].empty());
  Click(GetDlgItem(window, IDOK));
}

}  // namespace
}  // namespace pictavo::testing
