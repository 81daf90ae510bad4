// Takes the documentation's pictures of the manager. Not a test.
// Usage: manager-screenshot OUTPUT.png [MODE]
// By default a protected storage made from a folder of photographs, one of
// them previewed; with "names" a storage whose folders and files are named
// in the author's own language (accents, a typographic dash); with
// "extract-question" the question an extraction asks before it replaces a
// file on disk; with "viewing" a photograph at its actual size and the list's
// context menu; with "password" the password change dialog, a new password
// typed once and its strength shown; with "properties" the properties window
// of the photograph chosen.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <wincodec.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "authoring/HostFiles.h"
#include "tools/manager/SafetyDialogs.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "tests/plugin/dialogs/DialogDriver.h"
#include "tests/support/TempDir.h"
#include "tests/tools/manager/ManagerDriver.h"
#include "tools/manager/ManagerVerbs.h"
#include "tools/manager/Viewing.h"

namespace {

using namespace pictavo;
using namespace pictavo::testing;
namespace fsys = std::filesystem;

// The window as the screen shows it, frame included, as PNG.
bool SavePng(HWND window, const std::wstring& path) {
  RECT r;
  GetWindowRect(window, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  BITMAPINFO info{};
  // The negative height makes the bitmap top-down, so its first row in memory is the top of the
  // picture, the order in which WritePixels takes rows. At 32 bits a pixel a row is exactly width
  // * 4 bytes, without padding.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  // GDI may batch its calls, so the copy has to be flushed before the pixels are read directly
  // through bits.
  GdiFlush();
  auto* pixels = static_cast<BYTE*>(bits);
  // The screen copy gives no dependable alpha, yet the encoder is handed BGRA. Every fourth byte
  // is made opaque: for a 2 x 1 picture, bytes 3 and 7.
  for (int i = 3; i < width * height * 4; i += 4) pixels[i] = 0xFF;
  IWICImagingFactory* factory = nullptr;
  IWICStream* stream = nullptr;
  IWICBitmapEncoder* encoder = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  // The chain stops at the first failure, leaving the later pointers null. The frame must be
  // committed before the encoder. For 800 x 600 the stride is 3200 and the buffer 1920000 bytes.
  const bool ok =
      SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                 reinterpret_cast<void**>(&factory))) &&
      SUCCEEDED(factory->CreateStream(&stream)) && SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
      SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
      SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
      SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
      SUCCEEDED(frame->SetSize(width, height)) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
      SUCCEEDED(frame->WritePixels(height, width * 4, width * height * 4, pixels)) && SUCCEEDED(frame->Commit()) &&
      SUCCEEDED(encoder->Commit());
  if (frame) frame->Release();
  if (encoder) encoder->Release();
  if (stream) stream->Release();
  if (factory) factory->Release();
  // A bitmap cannot be deleted while selected into a device context, so the old one goes back
  // first.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

// Z: is the drive on which Wine shows the Unix root by default; an absolute from keeps that drive
// when joined. A missing source or an existing target throws.
void Copy(const char* from, const fsys::path& to) { fsys::copy_file(fsys::path("Z:") / from, to); }

fsys::path U8(const std::string& utf8) { return fsys::path(WideOf(utf8)); }

// Selects the list's row of that name (UTF-8) and only it.
void SelectRow(HWND list, const std::string& name) {
  const std::wstring text = WideOf(name);
  LVFINDINFOW find{};
  find.flags = LVFI_STRING;
  find.psz = text.c_str();
  const int row = static_cast<int>(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
  LVITEMW set{};
  set.state = set.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&set));
}

void Shoot(ManagerDriver& ui) {
  HWND list = ui.Window().List();
  ui.Run([&] {
    SetFocus(list);
    RedrawWindow(ui.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
  });
  SettlePainting(ui.Handle());
}

// A storage in an accented folder, named with accents itself, whose tree
// holds names of the author's language: the tree, the list and the title
// show them as they are.
int Names(const std::string& out) {
  test::TempDir dir;
  const fsys::path summer = dir.Path() / U8("Été 2024");
  fsys::create_directories(summer / U8("Málaga"));
  fsys::create_directories(summer / U8("Noël à Genève"));
  Copy("/usr/share/wallpapers/BytheWater/contents/images/2560x1600.jpg", summer / U8("Málaga") / U8("plage à midi.jpg"));
  Copy("/usr/share/wallpapers/Autumn/contents/images/2560x1600.jpg", summer / U8("Málaga") / U8("Café Central.jpg"));
  Copy("/usr/share/wallpapers/ColdRipple/contents/images/2560x1600.jpg",
       summer / U8("Málaga") / U8("Storm – copy (2).jpg"));
  Copy("/usr/share/wallpapers/DarkestHour/contents/images/2560x1600.jpg", summer / U8("Noël à Genève") / U8("lumières.jpg"));
  Copy("/usr/share/wallpapers/ColorfulCups/contents/images/2560x1600.jpg", summer / U8("crème brûlée.jpg"));
  const fsys::path stores = dir.Path() / U8("Photos d’été");
  fsys::create_directories(stores);
  const fsys::path store = stores / U8("été.pst");
  TSingleFileSystem::CreateStorage(authoring::EngineFileName(store).value(), "", "", "", 2, -1, Env::Default());
  ManagerDriver ui;
  ui.Run([&] { ui.Window().OpenStorage(store); });
  if (ui.Window().Storage() == nullptr) return 1;
  ui.Drop({summer});
  ui.WaitForOperations(2);
  ui.Run([&] {
    TSingleFileSystem& fs = *ui.Window().Storage();
    ui.Window().ShowFolder(fs.FindEntry("\\\xC9t\xE9 2024\\M\xE1laga"));
  });
  SelectRow(ui.Window().List(), "plage à midi.jpg");
  Shoot(ui);
  return SavePng(ui.Handle(), WideOf(out)) ? 0 : 1;
}

// The protected storage made from a folder of photographs, the folder shown
// and one photograph chosen, in the window at the manager's default size.
bool Holiday(ManagerDriver& ui, test::TempDir& dir) {
  const fsys::path photos = dir.Path() / "Holiday 2024";
  fsys::create_directories(photos / "Evenings");
  Copy("/usr/share/wallpapers/Autumn/contents/images/2560x1600.jpg", photos / "autumn walk.jpg");
  Copy("/usr/share/wallpapers/BytheWater/contents/images/2560x1600.jpg", photos / "by the water.jpg");
  Copy("/usr/share/wallpapers/ColdRipple/contents/images/2560x1600.jpg", photos / "ripples.jpg");
  Copy("/usr/share/wallpapers/PastelHills/contents/images/3200x2000.jpg", photos / "pastel hills.jpg");
  Copy("/usr/share/wallpapers/DarkestHour/contents/images/2560x1600.jpg", photos / "Evenings" / "last light.jpg");
  Copy("/usr/share/wallpapers/ColorfulCups/contents/images/2560x1600.jpg", photos / "Evenings" / "cups.jpg");
  const std::string store = dir.File("holiday.pst");
  TSingleFileSystem::CreateStorage(store, "harbour lights", "", "", 2, -1, Env::Default());
  ui.Run([&] { SetWindowPos(ui.Handle(), nullptr, 20, 20, 1240, 720, SWP_NOZORDER); });
  ui.Post([&ui, store] { ui.Window().OpenStorage(store); });
  HWND prompt = ui.WaitForDialog("Password for \"holiday.pst\"");
  if (prompt == nullptr) return false;
  Type(FindWindowExA(prompt, nullptr, "Edit", nullptr), "harbour lights");
  Click(GetDlgItem(prompt, IDOK));
  ui.WaitForOperations(1);
  ui.Drop({photos});
  ui.WaitForOperations(2);
  ui.Run([&] {
    TSingleFileSystem& fs = *ui.Window().Storage();
    ui.Window().ShowFolder(fs.FindEntry("\\Holiday 2024"));
  });
  SelectRow(ui.Window().List(), "by the water.jpg");
  return true;
}

// The chosen photograph's properties window.
int Properties(const std::string& out) {
  test::TempDir dir;
  ManagerDriver ui;
  if (!Holiday(ui, dir)) return 1;
  Shoot(ui);
  ui.Post([&ui] { ui.Window().ShowProperties(); });
  HWND window = ui.WaitForDialog("by the water.jpg Properties");
  if (window == nullptr) return 1;
  SettlePainting(window);
  return SavePng(window, WideOf(out)) ? 0 : 1;
}

// Extract All into a folder that holds an older copy of one photograph: the
// question that names both, over the progress window. Cancelled after.
int ExtractQuestion(const std::string& out) {
  test::TempDir dir;
  const fsys::path photos = dir.Path() / "Holiday 2024";
  fsys::create_directories(photos);
  Copy("/usr/share/wallpapers/Autumn/contents/images/2560x1600.jpg", photos / "autumn walk.jpg");
  Copy("/usr/share/wallpapers/BytheWater/contents/images/2560x1600.jpg", photos / "by the water.jpg");
  const fsys::path target = dir.Path() / "Pictures";
  fsys::create_directories(target / "Holiday 2024");
  Copy("/usr/share/wallpapers/ColdRipple/contents/images/1920x1080.jpg", target / "Holiday 2024" / "autumn walk.jpg");
  fsys::last_write_time(target / "Holiday 2024" / "autumn walk.jpg",
                        fsys::file_time_type::clock::now() - std::chrono::hours(24 * 40));
  const std::string store = dir.File("holiday.pst");
  TSingleFileSystem::CreateStorage(store, "", "", "", 2, -1, Env::Default());
  ManagerDriver ui;
  ui.Run([&] { ui.Window().OpenStorage(store); });
  if (ui.Window().Storage() == nullptr) return 1;
  ui.Drop({photos});
  ui.WaitForOperations(2);
  ui.Post([&ui, target] { ui.Window().ExtractTo(target, true); });
  HWND question = ui.WaitForDialog(manager::kReplaceCaption);
  if (question == nullptr) return 1;
  SettlePainting(question);
  const bool saved = SavePng(question, WideOf(out));
  Click(GetDlgItem(question, IDCANCEL));
  // The summary comes in the findings window, which shares the progress
  // window's caption.
  HWND findings = nullptr;
  if (WaitUntil([&] {
        findings = ui.FindDialog("Extracting");
        return findings != nullptr && GetDlgItem(findings, manager::kFindingsText) != nullptr;
      }))
    Click(GetDlgItem(findings, IDOK));
  ui.WaitForOperations(3);
  return saved ? 0 : 1;
}

// A photograph at its actual size, larger than the pane, with its scroll
// bars, and the list's context menu open on a file beside it.
int Viewing(const std::string& out) {
  test::TempDir dir;
  const fsys::path photos = dir.Path() / "Harbour";
  fsys::create_directories(photos / "Evenings");
  Copy("/usr/share/wallpapers/BytheWater/contents/images/2560x1600.jpg", photos / "by the water.jpg");
  Copy("/usr/share/wallpapers/ColdRipple/contents/images/2560x1600.jpg", photos / "ripples.jpg");
  Copy("/usr/share/wallpapers/Autumn/contents/images/2560x1600.jpg", photos / "Evenings" / "autumn walk.jpg");
  const std::string store = dir.File("harbour.pst");
  TSingleFileSystem::CreateStorage(store, "", "", "", 2, -1, Env::Default());
  ManagerDriver ui;
  ui.Run([&] { ui.Window().OpenStorage(store); });
  if (ui.Window().Storage() == nullptr) return 1;
  ui.Drop({photos});
  ui.WaitForOperations(2);
  ui.Run([&] { ui.Window().ShowFolder(ui.Window().Storage()->FindEntry("\\Harbour")); });
  SelectRow(ui.Window().List(), "by the water.jpg");
  ui.Command(pictavo::manager::kCmdActualSize);
  Shoot(ui);
  HWND list = ui.Window().List();
  RECT row{};
  row.left = LVIR_LABEL;
  SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
  POINT at{row.left + 60, (row.top + row.bottom) / 2};
  ClientToScreen(list, &at);
  PostMessageW(list, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), MAKELPARAM(at.x, at.y));
  HWND menu = nullptr;
  WaitUntil([&] { return (menu = FindWindowA("#32768", nullptr)) != nullptr && IsWindowVisible(menu); });
  SettlePainting(menu);
  const bool saved = SavePng(ui.Handle(), WideOf(out));
  PressKey(menu, VK_ESCAPE);
  return saved ? 0 : 1;
}

// The password change dialog over a protected storage, a new password
// typed once: the strength line and its warning show what the author sees
// while typing.
int ShootPasswordChange(const std::string& out) {
  test::TempDir dir;
  const std::string store = dir.File("holiday.pst");
  TSingleFileSystem::CreateStorage(store, "harbour lights", "", "", 2, -1, Env::Default());
  ManagerDriver ui;
  ui.Post([&] { ui.Window().OpenStorage(store); });
  HWND prompt = ui.WaitForDialog("Password for \"holiday.pst\"");
  if (prompt == nullptr) return 1;
  Type(FindWindowExA(prompt, nullptr, "Edit", nullptr), "harbour lights");
  Click(GetDlgItem(prompt, IDOK));
  ui.WaitForOperations(1);
  ui.Command(manager::kCmdChangePassword);
  HWND dialog = ui.WaitForDialog(manager::kChangePasswordCaption);
  if (dialog == nullptr) return 1;
  HWND field = GetDlgItem(dialog, manager::kNewPasswordField);
  for (char c : std::string("Pelican-harbour7")) SendMessageW(field, WM_CHAR, static_cast<WPARAM>(c), 1);
  SettlePainting(dialog);
  const bool saved = SavePng(dialog, WideOf(out));
  Click(GetDlgItem(dialog, IDCANCEL));
  ui.WaitForOperations(2);
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[2] : "";
  struct Mode {
    const char* name;
    int (*take)(const std::string& out);
  };
  static const Mode kModes[] = {
      {"names", Names},
      {"extract-question", ExtractQuestion},
      {"viewing", Viewing},
      {"password", ShootPasswordChange},
      {"properties", Properties},
  };
  const Mode* chosen = nullptr;
  for (const Mode& m : kModes)
    if (mode == m.name) chosen = &m;
  if (argc != 2 && !(argc == 3 && chosen != nullptr)) {
    std::fprintf(stderr, "usage: manager-screenshot OUTPUT.png [names|extract-question|viewing|password|properties]\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (chosen != nullptr) return chosen->take(argv[1]);
  test::TempDir dir;
  {
    ManagerDriver ui;
    if (!Holiday(ui, dir)) return 1;
    Shoot(ui);
    if (!SavePng(ui.Handle(), WideOf(argv[1]))) return 1;
  }
  return 0;
}
