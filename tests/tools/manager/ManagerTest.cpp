// The storage manager driven as an author would use it: under Wine and a
// display, its window runs on a thread of its own while the test answers
// its dialogs, drops folders on it and reads its list and its preview.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include "authoring/HostFiles.h"
#include "storage/filesystem/FileSystemInternals.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "tests/plugin/dialogs/DialogDriver.h"
#include "tests/support/SampleFiles.h"
#include "tests/support/TempDir.h"
#include "tests/tools/manager/ManagerDriver.h"
#include "tools/manager/StorageTasks.h"
#include "tools/manager/WideText.h"
#include "viewer/ImageView.h"

namespace pictavo::testing {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;
using manager::PathText;
namespace fsys = std::filesystem;

constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);

// A 64 x 32 bitmap, its left half red and its right half blue.
std::vector<uint8_t> RedBlueBitmap() {
  const int w = 64, h = 32, row = w * 3;
  std::vector<uint8_t> b(54 + row * h, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  b[26] = 1;
  b[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &b[54 + y * row + x * 3];  // blue, green, red
      if (x < w / 2) p[2] = 255;
      else p[0] = 255;
    }
  return b;
}

// What a stored file holds, read through the engine.
std::vector<uint8_t> Stored(TSingleFileSystem& fs, const std::string& name, const std::string& password = {}) {
  TSFSFileStream stream(&fs, name, kReadOnly, password);
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.GetSize()));
  if (!bytes.empty()) stream.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

int ListCount(HWND list) { return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }

// Selects the list's row whose name is text (folders show as [name]), and
// only it, as a click would.
void SelectRow(HWND list, const std::string& text) {
  ASSERT_TRUE(SelectOnlyRow(list, text)) << text;
}

// Answers the new storage dialog with a password.
void CreateStorage(ManagerDriver& ui, const fsys::path& path, const std::string& password) {
  const int before = ui.Window().CompletedOperations();
  ui.Post([&ui, path] { ui.Window().NewStorage(path); });
  HWND dialog = ui.WaitForDialog(manager::kNewStorageCaption);
  ASSERT_NE(dialog, nullptr);
  Type(GetDlgItem(dialog, manager::kPasswordField), password);
  Type(GetDlgItem(dialog, manager::kConfirmField), password);
  Click(GetDlgItem(dialog, IDOK));
  ui.WaitForOperations(before + 1);
}

// An author's road: a new protected storage, a folder of pictures dropped
// on it, a picture previewed, everything extracted, a folder deleted.
TEST(Manager, CreateDropPreviewExtractDelete) {
  TempDir dir;
  const fsys::path photos = dir.Path() / "photos";
  fsys::create_directories(photos / "sub" / "empty");
  WriteAll((photos / "red-blue.bmp").string(), RedBlueBitmap());
  WriteAll((photos / "sub" / "photo.jpg").string(), test::SampleFile(test::kSampleJpeg));
  WriteAll((photos / "sub" / "noise.bin").string(), RandomBytes(300000, 7));
  const std::string store = dir.File("album.pst");

  ManagerDriver ui;
  CreateStorage(ui, store, "s3cret");
  ASSERT_NE(ui.Window().Storage(), nullptr);
  EXPECT_TRUE(ui.Window().Storage()->Encrypted());

  int done = ui.Window().CompletedOperations();
  ui.Drop({photos.string()});
  ui.WaitForOperations(done + 1);
  ui.Run([&] {
    TSingleFileSystem& fs = *ui.Window().Storage();
    for (const char* name : {"\\photos\\red-blue.bmp", "\\photos\\sub\\photo.jpg", "\\photos\\sub\\noise.bin"})
      EXPECT_EQ(Stored(fs, name), ReadAll((photos / fsys::path(std::string(name).substr(8))).string())) << name;
    const int32_t empty = fs.FindEntry("\\photos\\sub\\empty");
    ASSERT_GE(empty, 0);
    EXPECT_TRUE(fs.EntryInfo(empty).IsFolder());
    ui.Window().ShowFolder(fs.FindEntry("\\photos"));
  });
  ASSERT_EQ(ListCount(ui.Window().List()), 2);  // [sub] and red-blue.bmp

  // The preview fits the picture into the pane, centred.
  SelectRow(ui.Window().List(), "red-blue.bmp");
  HWND preview = ui.Window().Preview();
  double zoom = 0;
  ui.Run([&] {
    zoom = ui.Window().PreviewView()->Zoom();
    RedrawWindow(preview, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  });
  RECT client;
  GetClientRect(preview, &client);
  // Fit: the picture takes the pane's width (it is the narrower side here).
  ASSERT_LT(client.right / 64.0, client.bottom / 32.0);
  EXPECT_NEAR(zoom * 64, client.right, 6);
  const int width = static_cast<int>(64 * zoom), cx = client.right / 2, cy = client.bottom / 2;
  EXPECT_EQ(PixelAt(preview, cx - width / 4, cy), kRed);
  EXPECT_EQ(PixelAt(preview, cx + width / 4, cy), kBlue);
  EXPECT_EQ(PixelAt(preview, cx, cy - static_cast<int>(16 * zoom) - 4), RGB(255, 255, 255));

  // Everything out again, stored folders recreated, bytes and times alike.
  const fsys::path out = dir.Path() / "out";
  fsys::create_directories(out);
  done = ui.Window().CompletedOperations();
  ui.Post([&ui, out] { ui.Window().ExtractTo(out.string(), true); });
  EXPECT_EQ(ui.ConfirmMessage(), "3 files were extracted to " + PathText(out) + ".");
  ui.WaitForOperations(done + 1);
  for (const char* name : {"red-blue.bmp", "sub/photo.jpg", "sub/noise.bin"}) {
    EXPECT_EQ(ReadAll((out / "photos" / name).string()), ReadAll((photos / name).string())) << name;
    EXPECT_EQ(fsys::last_write_time(out / "photos" / name), fsys::last_write_time(photos / name)) << name;
  }
  EXPECT_TRUE(fsys::is_directory(out / "photos" / "sub" / "empty"));

  // Del on the list asks first, then removes the folder with its contents.
  SelectRow(ui.Window().List(), "[sub]");
  ui.Run([&] { SetFocus(ui.Window().List()); });
  done = ui.Window().CompletedOperations();
  PressKey(ui.Window().List(), VK_DELETE);
  HWND ask = ui.WaitForDialog(manager::kAppTitle);
  ASSERT_NE(ask, nullptr);
  EXPECT_NE(ManagerDriver::MessageText(ask).find("\"sub\""), std::string::npos);
  Click(GetDlgItem(ask, IDYES));
  ui.WaitForOperations(done + 1);
  EXPECT_EQ(ListCount(ui.Window().List()), 1);
  ui.Run([&] {
    TSingleFileSystem& fs = *ui.Window().Storage();
    EXPECT_LT(fs.FindEntry("\\photos\\sub"), 0);
    EXPECT_LT(fs.FindEntry("\\photos\\sub\\photo.jpg"), 0);
    EXPECT_EQ(fs.StorageInfo().Files, 1);
  });
}

// The password prompt on opening: the right one opens the storage, a wrong
// one is an error that says so and leaves no storage open.
TEST(Manager, OpenAsksForThePasswordAndRefusesAWrongOne) {
  TempDir dir;
  const std::string store = dir.File("locked.pst");
  TSingleFileSystem::CreateStorage(store, "right one", "", "", 2, -1, Env::Default());
  struct Case {
    const char* Typed;
    bool Opens;
  };
  for (const Case& c : {Case{"wrong", false}, Case{"right one", true}}) {
    ManagerDriver ui;
    ui.Post([&ui, store] { ui.Window().OpenStorage(store); });
    // A wrong one is asked again, twice.
    for (int attempt = 0; attempt < (c.Opens ? 1 : 3); ++attempt) {
      HWND prompt = ui.WaitForDialog("Password for \"locked.pst\"");
      ASSERT_NE(prompt, nullptr);
      Type(FindWindowExA(prompt, nullptr, "Edit", nullptr), c.Typed);
      Click(GetDlgItem(prompt, IDOK));
    }
    if (!c.Opens) {
      HWND error = ui.WaitForDialog(manager::kAppTitle);
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(ManagerDriver::MessageText(error), store + ": wrong password.");
      Click(GetDlgItem(error, IDOK));
    }
    ui.WaitForOperations(1);
    EXPECT_EQ(ui.Window().Storage() != nullptr, c.Opens) << c.Typed;
  }
}

// Cancel stops an add between files: the storage stays sound, the files
// added before it read back whole, and nothing half-written is left.
TEST(Manager, CancelledAddLeavesTheFilesAddedReadable) {
  TempDir dir;
  const fsys::path many = dir.Path() / "many";
  fsys::create_directories(many);
  constexpr int kFiles = 120;
  for (int i = 0; i < kFiles; ++i)
    WriteAll((many / ("f" + std::to_string(1000 + i) + ".bin")).string(), RandomBytes(400000, 100 + i));
  const std::string store = dir.File("big.pst");

  ManagerDriver ui;
  CreateStorage(ui, store, "pw");
  ui.Window().DropChoice.Compression = 9;  // bzip2, best: slow enough to be cancelled
  const int done = ui.Window().CompletedOperations();
  ui.Drop({many.string()});
  HWND progress = ui.WaitForDialog("Adding");
  ASSERT_NE(progress, nullptr);
  // Cancel once the bar has moved: a file or more is in the storage then.
  HWND bar = GetDlgItem(progress, manager::kProgressBar);
  EXPECT_TRUE(WaitUntil([&] { return SendMessageA(bar, PBM_GETPOS, 0, 0) > 0; }));
  Click(GetDlgItem(progress, IDCANCEL));
  EXPECT_EQ(ui.ConfirmMessage().rfind("Cancelled: ", 0), 0u);
  ui.WaitForOperations(done + 1);

  int added = 0;
  ui.Run([&] {
    TSingleFileSystem& fs = *ui.Window().Storage();
    const int32_t folder = fs.FindEntry("\\many");
    if (folder >= 0) {
      for (const EntryDetails& e : fs.FolderEntries(folder)) {
        ++added;
        EXPECT_EQ(Stored(fs, "\\many\\" + e.Name), ReadAll((many / e.Name).string())) << e.Name;
      }
    }
    ui.Window().CloseStorage();
  });
  EXPECT_GT(added, 0);
  EXPECT_LT(added, kFiles);
  manager::TaskProgress checking;
  const manager::CheckReport findings = manager::CheckStorage(store, "pw", checking);
  ASSERT_GE(findings.Lines.size(), 2u);
  EXPECT_EQ(findings.Lines[1], "No problems found.");
}

std::string FindingsText(HWND findings) { return WindowText(GetDlgItem(findings, manager::kFindingsText)); }

// Pages taken and never recorded in an entry, as an add cut off between the
// two leaves them: the check offers Repair, which frees them, and the check
// shown after it (and any check later) finds nothing.
TEST(Manager, CheckOffersRepairOfPagesNothingOwns) {
  TempDir dir;
  const std::string store = dir.File("leak.pst");
  const std::vector<uint8_t> picture = RedBlueBitmap();
  TSingleFileSystem::CreateStorage(store, "", "", "", 2, -1, Env::Default());
  {
    TSingleFileSystem fs(store, kReadWriteExclusive, "", "", "", 0, Env::Default());
    TSFSFileStream(&fs, "\\kept.bmp", kModeCreate).Write(picture.data(), static_cast<int32_t>(picture.size()));
    std::vector<int32_t> taken;
    ASSERT_TRUE(FileSystemInternals::FreeSpace(fs).GetPages(5, 0, taken, false));
  }

  ManagerDriver ui;
  ui.Run([&] { ui.Window().OpenStorage(store); });
  ASSERT_NE(ui.Window().Storage(), nullptr);
  const int done = ui.Window().CompletedOperations();
  ui.Command(manager::kCmdCheck);
  HWND findings = ui.WaitForDialog(manager::kFindingsCaption);
  ASSERT_NE(findings, nullptr);
  EXPECT_NE(FindingsText(findings).find("marked used but nothing owns"), std::string::npos) << FindingsText(findings);
  HWND repair = GetDlgItem(findings, manager::kRepairButton);
  ASSERT_NE(repair, nullptr);
  Click(repair);
  HWND after = ui.WaitForDialog(manager::kRepairedCaption);
  ASSERT_NE(after, nullptr);
  const std::string text = FindingsText(after);
  EXPECT_NE(text.find("Freed 5 pages that nothing owned."), std::string::npos) << text;
  EXPECT_NE(text.find("No problems found."), std::string::npos) << text;
  EXPECT_EQ(GetDlgItem(after, manager::kRepairButton), nullptr);
  Click(GetDlgItem(after, IDOK));
  ui.WaitForOperations(done + 1);

  // Open again for writing once the repair is done, the file intact.
  ui.Run([&] {
    ASSERT_NE(ui.Window().Storage(), nullptr);
    EXPECT_FALSE(ui.Window().Storage()->ReadOnly);
    EXPECT_EQ(Stored(*ui.Window().Storage(), "\\kept.bmp"), picture);
    ui.Window().CloseStorage();
  });
  manager::TaskProgress checking;
  const manager::CheckReport again = manager::CheckStorage(store, "", checking);
  EXPECT_FALSE(again.Repairable);
  ASSERT_GE(again.Lines.size(), 2u);
  EXPECT_EQ(again.Lines[1], "No problems found.");
}

// Whether the preview shows the red and blue halves of RedBlueBitmap.
bool PreviewShowsRedBlue(ManagerDriver& ui) {
  HWND preview = ui.Window().Preview();
  double zoom = 0;
  ui.Run([&] {
    zoom = ui.Window().PreviewView()->Zoom();
    RedrawWindow(preview, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  });
  RECT client;
  GetClientRect(preview, &client);
  const int quarter = static_cast<int>(16 * zoom), cx = client.right / 2, cy = client.bottom / 2;
  return quarter > 0 && PixelAt(preview, cx - quarter, cy) == kRed && PixelAt(preview, cx + quarter, cy) == kBlue;
}

// A file with its own password: choosing it asks for the password; a wrong
// one is an error and shows nothing, the right one shows the picture and is
// remembered, so that choosing the file again shows it at once, and
// extracting it asks nothing. Extracting a plain file beside it never asks.
TEST(Manager, PreviewOfAProtectedFileAsksForItsPasswordOnce) {
  TempDir dir;
  const std::string store = dir.File("own.pst");
  const std::vector<uint8_t> picture = RedBlueBitmap();
  TSingleFileSystem::CreateStorage(store, "", "", "", 2, -1, Env::Default());
  {
    TSingleFileSystem fs(store, kReadWriteExclusive, "", "", "", 0, Env::Default());
    TSFSFileStream(&fs, "\\locked.bmp", kModeCreate, "file pw").Write(picture.data(), static_cast<int32_t>(picture.size()));
    TSFSFileStream(&fs, "\\plain.bmp", kModeCreate).Write(picture.data(), static_cast<int32_t>(picture.size()));
  }
  ManagerDriver ui;
  ui.Run([&] { ui.Window().OpenStorage(store); });
  ASSERT_EQ(ListCount(ui.Window().List()), 2);
  const std::string caption = "Password for \"locked.bmp\"";
  const fsys::path out = dir.Path() / "out";
  fsys::create_directories(out);
  // Extracts the selection: a prompt would keep the operation from ending.
  const auto extract = [&] {
    const int done = ui.Window().CompletedOperations();
    ui.Post([&ui, folder = out.string()] { ui.Window().ExtractTo(folder, false); });
    EXPECT_EQ(ui.ConfirmMessage().rfind("1 file was extracted", 0), 0u);
    ui.WaitForOperations(done + 1);
  };
  SelectRow(ui.Window().List(), "plain.bmp");
  extract();
  EXPECT_EQ(ReadAll((out / "plain.bmp").string()), picture);

  SelectRow(ui.Window().List(), "locked.bmp");
  HWND prompt = nullptr;
  for (int attempt = 0; attempt < 3; ++attempt) {  // asked again twice
    prompt = ui.WaitForDialog(caption);
    ASSERT_NE(prompt, nullptr);
    Type(FindWindowExA(prompt, nullptr, "Edit", nullptr), "not it");
    Click(GetDlgItem(prompt, IDOK));
  }
  HWND error = ui.WaitForDialog(manager::kAppTitle);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(ManagerDriver::MessageText(error), "locked.bmp: wrong password.");
  Click(GetDlgItem(error, IDOK));
  EXPECT_FALSE(PreviewShowsRedBlue(ui));

  SelectRow(ui.Window().List(), "locked.bmp");
  prompt = ui.WaitForDialog(caption);
  ASSERT_NE(prompt, nullptr);
  Type(FindWindowExA(prompt, nullptr, "Edit", nullptr), "file pw");
  Click(GetDlgItem(prompt, IDOK));
  EXPECT_TRUE(WaitUntil([&] { return PreviewShowsRedBlue(ui); }));

  // Remembered: another file, then this one again, shows it with no prompt.
  SelectRow(ui.Window().List(), "plain.bmp");
  SelectRow(ui.Window().List(), "locked.bmp");
  EXPECT_TRUE(PreviewShowsRedBlue(ui));
  extract();
  EXPECT_EQ(ReadAll((out / "locked.bmp").string()), picture);
}

// Presses a key with Ctrl held, as the keyboard would: the accelerator
// table reads Ctrl from the key state of the window's thread, set there
// before the key and released once the key has been taken.
void PressWithControl(ManagerDriver& ui, WPARAM key) {
  PressWith(ui, ui.Handle(), VK_CONTROL, key);
}

// Ctrl+N, F5 and Ctrl+O through the window's accelerators and menu
// commands, the file dialogs answered in their place.
TEST(Manager, AcceleratorsReachTheirCommands) {
  TempDir dir;
  const std::string made = dir.File("made.pst"), other = dir.File("other.pst");
  TSingleFileSystem::CreateStorage(other, "", "", "", 2, -1, Env::Default());
  ManagerDriver ui;
  std::vector<bool> asked;  // create or open, as the commands asked
  ui.Run([&] {
    ui.Window().ChooseStorageFile = [&](HWND, bool create) {
      asked.push_back(create);
      return create ? made : other;
    };
  });

  PressWithControl(ui, 'N');
  HWND dialog = ui.WaitForDialog(manager::kNewStorageCaption);
  ASSERT_NE(dialog, nullptr);
  Click(GetDlgItem(dialog, IDOK));
  ui.WaitForOperations(1);
  ui.Run([&] { ASSERT_NE(ui.Window().Storage(), nullptr); });
  EXPECT_TRUE(fsys::exists(made));

  // F5 shows what came into the storage behind the list's back.
  const std::vector<uint8_t> picture = RedBlueBitmap();
  ui.Run([&] {
    TSFSFileStream(ui.Window().Storage(), "\\late.bmp", kModeCreate)
        .Write(picture.data(), static_cast<int32_t>(picture.size()));
  });
  ASSERT_EQ(ListCount(ui.Window().List()), 0);
  PressKey(ui.Handle(), VK_F5);
  EXPECT_TRUE(WaitUntil([&] { return ListCount(ui.Window().List()) == 1; }));

  PressWithControl(ui, 'O');
  ui.WaitForOperations(2);
  ui.Run([&] {
    ASSERT_NE(ui.Window().Storage(), nullptr);
    EXPECT_EQ(ui.Window().Storage()->FileName, other);
  });
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
}

// Files by their real names, through the wide-character file API.
void WriteFile(const fsys::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const fsys::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fsys::path U8(const std::string& utf8) { return fsys::path(WideOf(utf8)); }

// The texts of the tree's items, depth first.
std::vector<std::string> TreeTexts(HWND tree) {
  std::vector<std::string> texts;
  std::function<void(HTREEITEM)> walk = [&](HTREEITEM item) {
    for (; item != nullptr; item = TreeView_GetNextSibling(tree, item)) {
      wchar_t text[260] = {};
      TVITEMW get{};
      get.mask = TVIF_TEXT;
      get.hItem = item;
      get.pszText = text;
      get.cchTextMax = 260;
      SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&get));
      texts.push_back(Utf8Of(text));
      TreeView_Expand(tree, item, TVE_EXPAND);
      walk(TreeView_GetChild(tree, item));
    }
  };
  walk(TreeView_GetRoot(tree));
  return texts;
}

void SelectRowW(HWND list, const std::string& utf8) {
  ASSERT_TRUE(SelectOnlyRow(list, utf8)) << utf8;
}

// Names outside ASCII, as an author in the system's code page (1252) gives
// them: a storage in a folder with an accent, a tree added and dropped whose
// names 1252 holds (an accent, and a dash that is in 1252 but not in ASCII)
// stored in 1252 and shown as themselves; Greek and Japanese names, which 1252
// cannot hold, refused by name while the rest is added; the preview of an
// accented picture; Extract All into an accented folder giving the same
// bytes under the same names.
TEST(Manager, NamesOutsideAsciiAreStoredShownAndExtracted) {
  if (GetACP() != 1252) GTEST_SKIP() << "the names here are chosen for code page 1252, not " << GetACP();
  TempDir dir;
  const fsys::path summer = dir.Path() / U8("Été 2024"), malaga = dir.Path() / U8("Málaga");
  fsys::create_directories(summer / U8("表紙"));
  fsys::create_directories(malaga);
  const std::vector<uint8_t> picture = RedBlueBitmap(), noise = RandomBytes(70000, 3);
  WriteFile(summer / U8("Café.bmp"), picture);
  WriteFile(summer / U8("Φωτογραφία.jpg"), noise);
  WriteFile(summer / U8("表紙") / "cover.jpg", noise);
  WriteFile(malaga / "plain.jpg", test::SampleFile(test::kSampleJpeg));
  const fsys::path storm = dir.Path() / U8("Storm – copy (2).jpg");
  WriteFile(storm, RandomBytes(5000, 4));
  const fsys::path stores = dir.Path() / U8("Málaga stores");
  fsys::create_directories(stores);
  const fsys::path store = stores / U8("été.pst");

  ManagerDriver ui;
  CreateStorage(ui, store, "");
  ASSERT_NE(ui.Window().Storage(), nullptr);
  EXPECT_EQ(WindowText(ui.Handle()), "Pictavo Manager - été.pst");

  // Add Folder's work, then a drop and a single file: the refused names are
  // listed by name, in their own characters, and nothing else is refused.
  int done = ui.Window().CompletedOperations();
  ui.Post([&ui, summer] { ui.Window().AddPaths({summer}, ui.Window().DropChoice); });
  // The progress window has the same caption; the findings come after it.
  HWND findings = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    findings = ui.FindDialog("Adding");
    return findings != nullptr && GetDlgItem(findings, manager::kFindingsText) != nullptr;
  }));
  const std::string refused = FindingsText(findings);
  EXPECT_NE(refused.find("2 items could not be done"), std::string::npos) << refused;
  EXPECT_NE(refused.find("Φωτογραφία.jpg: skipped: its name has characters that the storage's code page (1252) cannot hold"),
            std::string::npos) << refused;
  EXPECT_NE(refused.find(PathText(summer / U8("表紙")) + ": skipped"), std::string::npos) << refused;
  Click(GetDlgItem(findings, IDOK));
  ui.WaitForOperations(done + 1);
  done = ui.Window().CompletedOperations();
  ui.Drop({malaga});
  ui.WaitForOperations(done + 1);
  ui.Run([&] { ui.Window().AddPaths({storm}, ui.Window().DropChoice); });

  ui.Run([&] {
    TSingleFileSystem& fs = *ui.Window().Storage();
    // Stored in 1252, byte for byte; nothing garbled beside them.
    EXPECT_EQ(Stored(fs, "\\\xC9t\xE9 2024\\Caf\xE9.bmp"), picture);
    EXPECT_EQ(Stored(fs, "\\M\xE1laga\\plain.jpg"), ReadFile(malaga / "plain.jpg"));
    EXPECT_EQ(Stored(fs, "\\Storm \x96 copy (2).jpg"), ReadFile(storm));
    EXPECT_EQ(fs.FolderEntries(fs.FindEntry("\\\xC9t\xE9 2024")).size(), 1u);
    EXPECT_EQ(fs.StorageInfo().Files, 3);
    EXPECT_EQ(fs.StorageInfo().Folders, 2);
  });
  EXPECT_EQ(TreeTexts(ui.Window().Tree()), (std::vector<std::string>{"été.pst", "Été 2024", "Málaga"}));
  EXPECT_EQ(ListNames(ui.Window().List()), (std::set<std::string>{"[Été 2024]", "[Málaga]", "Storm – copy (2).jpg"}));

  // Opened again by its name, the accented picture previewed.
  ui.Run([&] {
    ui.Window().CloseStorage();
    ui.Window().OpenStorage(store);
    ASSERT_NE(ui.Window().Storage(), nullptr);
    ui.Window().ShowFolder(ui.Window().Storage()->FindEntry("\\\xC9t\xE9 2024"));
  });
  EXPECT_EQ(WindowText(ui.Handle()), "Pictavo Manager - été.pst");
  EXPECT_EQ(ListNames(ui.Window().List()), (std::set<std::string>{"Café.bmp"}));
  SelectRowW(ui.Window().List(), "Café.bmp");
  EXPECT_TRUE(PreviewShowsRedBlue(ui));

  const fsys::path out = dir.Path() / U8("Extrait à Noël");
  fsys::create_directories(out);
  done = ui.Window().CompletedOperations();
  ui.Post([&ui, out] { ui.Window().ExtractTo(out, true); });
  EXPECT_EQ(ui.ConfirmMessage(), "3 files were extracted to " + PathText(out) + ".");  // no problems to show
  ui.WaitForOperations(done + 1);
  EXPECT_EQ(ReadFile(out / U8("Été 2024") / U8("Café.bmp")), picture);
  EXPECT_EQ(ReadFile(out / U8("Málaga") / "plain.jpg"), ReadFile(malaga / "plain.jpg"));
  EXPECT_EQ(ReadFile(out / U8("Storm – copy (2).jpg")), ReadFile(storm));
  std::set<std::string> written;
  for (const auto& e : fsys::recursive_directory_iterator(out)) written.insert(PathText(fsys::relative(e.path(), out)));
  EXPECT_EQ(written, (std::set<std::string>{"Été 2024", "Été 2024\\Café.bmp", "Málaga", "Málaga\\plain.jpg",
                                            "Storm – copy (2).jpg"}));
}

// A storage whose name the system's code page cannot hold is made, opened
// and shown by its own name all the same (the engine is given its short
// name).
TEST(Manager, StorageNamedOutsideTheCodePageOpensByItsName) {
  TempDir dir;
  const fsys::path store = dir.Path() / U8("Φωτογραφίες 表紙.pst");
  ManagerDriver ui;
  CreateStorage(ui, store, "");
  ASSERT_NE(ui.Window().Storage(), nullptr) << "made";
  const std::vector<uint8_t> picture = RedBlueBitmap();
  ui.Run([&] {
    TSFSFileStream(ui.Window().Storage(), "\\kept.bmp", kModeCreate)
        .Write(picture.data(), static_cast<int32_t>(picture.size()));
    ui.Window().CloseStorage();
    ui.Window().OpenStorage(store);
  });
  ASSERT_NE(ui.Window().Storage(), nullptr) << "opened again";
  EXPECT_EQ(WindowText(ui.Handle()), "Pictavo Manager - Φωτογραφίες 表紙.pst");
  EXPECT_EQ(TreeTexts(ui.Window().Tree()).at(0), "Φωτογραφίες 表紙.pst");
  ui.Run([&] { EXPECT_EQ(Stored(*ui.Window().Storage(), "\\kept.bmp"), picture); });
  std::set<std::string> files;
  for (const auto& e : fsys::directory_iterator(dir.Path())) files.insert(PathText(e.path().filename()));
  EXPECT_EQ(files, (std::set<std::string>{"Φωτογραφίες 表紙.pst"}));  // nothing left beside it
}

// Extract All into the storage's own folder, where a stored file bears the
// storage's name: that one is refused and named, the storage stays as it
// was, and the files beside it (plain and compressed) come out whole.
TEST(Manager, ExtractionNeverWritesTheStorageItself) {
  TempDir dir;
  const fsys::path store = dir.Path() / U8("été.pst");
  const std::vector<uint8_t> plain = RandomBytes(300000, 11), packed(200000, 'a');
  TSingleFileSystem::CreateStorage(authoring::EngineFileName(store).value(), "", "", "", 0, -1, Env::Default());
  {
    TSingleFileSystem fs(authoring::EngineFileName(store).value(), kReadWriteExclusive, "", "", "", 0, Env::Default());
    const std::string own = fs.NameCodePage().FromUtf8("été.pst").value();
    TSFSFileStream(&fs, "\\" + own, kModeCreate).Write(plain.data(), 1000);
    TSFSFileStream(&fs, "\\plain.bin", kModeCreate).Write(plain.data(), static_cast<int32_t>(plain.size()));
    TSFSFileStream(&fs, "\\packed.txt", kModeCreate, "", "", "", 9)
        .Write(packed.data(), static_cast<int32_t>(packed.size()));
  }
  const std::vector<uint8_t> before = ReadFile(store);
  ManagerDriver ui;
  ui.Run([&] { ui.Window().OpenStorage(store); });
  ASSERT_NE(ui.Window().Storage(), nullptr);
  const int done = ui.Window().CompletedOperations();
  ui.Post([&ui, folder = dir.Path()] { ui.Window().ExtractTo(folder, true); });
  HWND findings = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    findings = ui.FindDialog("Extracting");
    return findings != nullptr && GetDlgItem(findings, manager::kFindingsText) != nullptr;
  }));
  const std::string text = FindingsText(findings);
  EXPECT_NE(text.find("1 item could not be extracted"), std::string::npos) << text;
  EXPECT_NE(text.find("été.pst: not extracted: its target is the storage itself"), std::string::npos) << text;
  Click(GetDlgItem(findings, IDOK));
  ui.WaitForOperations(done + 1);
  ui.Run([&] { ui.Window().CloseStorage(); });
  EXPECT_EQ(ReadFile(store), before);
  EXPECT_EQ(ReadFile(dir.Path() / "plain.bin"), plain);
  EXPECT_EQ(ReadFile(dir.Path() / "packed.txt"), packed);
}

}  // namespace
}  // namespace pictavo::testing
