/*
 * Runs the manager's main window: a folder tree, a list of the chosen folder's entries and an
 * image preview over a status bar, all showing one open storage. Messages pass from WindowProc to
 * HandleMessage and on to methods that work on FStorage, which is null while nothing is open. Work
 * on the storage goes through RunWithProgress or a direct call, and Refresh then fills the window
 * anew from the storage and FFolderNo. List items carry indexes into FRows, so the list and FRows
 * are refilled together. Create must run first, since it makes the window and, through WM_CREATE,
 * the controls the other methods fill.
 */
#include "tools/manager/ManagerWindow.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <functional>

#include "authoring/Failure.h"
#include "authoring/StoredPaths.h"
#include "common/Error.h"
#include "storage/engine/crypto/SecureWipe.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "authoring/HostFiles.h"
#include "ui/AboutDialog.h"
#include "ui/PasswordPrompt.h"
#include "viewer/ImageIO.h"
#include "viewer/ImageView.h"
#include "tools/manager/Feedback.h"
#include "tools/manager/SafetyDialogs.h"
#include "tools/manager/UpdateFromFolder.h"
#include "tools/manager/ManagerLooks.h"
#include "tools/manager/WideText.h"

namespace pictavo::manager {

namespace {

namespace fsys = std::filesystem;

constexpr wchar_t kClassName[] = L"PictavoManagerWindow";
constexpr int kTreeId = 10, kListId = 11, kStatusId = 12;
// Pairs of shown text and pattern, each ended by a null. The literal's own closing null follows
// the last written one and makes the double null that ends the list.
constexpr wchar_t kStorageFilter[] = L"Image storages (*.pst)\0*.pst\0All files (*.*)\0*.*\0";

HINSTANCE Instance() { return viewer::ModuleInstance(); }

std::string FileNameOf(const fsys::path& path) { return PathText(path.filename()); }

// The name the engine opens a storage file by; raises when there is none.
std::string EngineName(const fsys::path& path) {
  // The engine takes 8-bit file names, so a path without such a form is refused here, before the
  // engine is called. The number in the message is the system's ANSI code page.
  const std::optional<std::string> name = authoring::EngineFileName(path);
  if (!name)
    throw Exception("its name has characters that the system's code page (" + std::to_string(GetACP()) +
                    ") cannot hold, and the volume gives it no short name");
  return *name;
}

// Why a storage did not open, said for an author.
std::string OpenFailure(const fsys::path& file, const std::exception& e) {
  const std::string path = PathText(file);
  // Two causes get a sentence of their own; any other failure carries the exception's text after
  // the path.
  switch (authoring::OpenProblemOf(e)) {
    case authoring::OpenProblem::WrongPassword: return path + ": wrong password.";
    case authoring::OpenProblem::NotStorage: return path + ": not an image storage file, or its header is damaged.";
    default: return path + ": cannot open it: " + Utf8(Wide(e.what()));
  }
}

// The control takes a writable text pointer, hence the local wide copy. The index is both the
// column's place and its subitem number, the number FillList uses to write the cells, so the
// columns are added in the order of their kCol values.
void AddColumn(HWND list, int index, const char* title, int width, bool right) {
  std::wstring text = Wide(title);
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
  column.fmt = right ? LVCFMT_RIGHT : LVCFMT_LEFT;
  column.cx = width;
  column.pszText = text.data();
  column.iSubItem = index;
  SendMessageW(list, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column));
}

// The key after a tab in an item's text is only shown; the key itself works through
// BuildAccelerators, so a changed shortcut needs both places. Once appended with MF_POPUP, the
// submenus belong to the bar and go with it.
HMENU BuildMenu() {
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, kCmdNew, "&New Storage...\tCtrl+N");
  AppendMenuA(file, MF_STRING, kCmdOpen, "&Open Storage...\tCtrl+O");
  AppendMenuA(file, MF_STRING, kCmdClose, "&Close Storage");
  AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(file, MF_STRING, kCmdExit, "E&xit");
  HMENU edit = CreatePopupMenu();
  AppendMenuA(edit, MF_STRING, kCmdAddFiles, "&Add Files...");
  AppendMenuA(edit, MF_STRING, kCmdAddFolder, "Add F&older...");
  AppendMenuA(edit, MF_STRING, kCmdUpdateFromFolder, "&Update from Folder...");
  AppendMenuA(edit, MF_STRING, kCmdNewFolder, "&New Folder...");
  AppendMenuA(edit, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(edit, MF_STRING, kCmdDelete, "&Delete\tDel");
  AppendMenuA(edit, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(edit, MF_STRING, kCmdExtractSelected, "&Extract Selected...");
  AppendMenuA(edit, MF_STRING, kCmdExtractAll, "Extract A&ll...");
  AppendMenuA(edit, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(edit, MF_STRING, kCmdCheck, "&Check Storage");
  AddVerbMenuItems(edit);
  HMENU view = CreatePopupMenu();
  AppendMenuA(view, MF_STRING, kCmdRefresh, "&Refresh\tF5");
  AppendMenuA(view, MF_SEPARATOR, 0, nullptr);
  // Starts checked because BuildChildren sets AutoFit to true; UpdateMenu keeps the mark in step
  // afterwards.
  AppendMenuA(view, MF_STRING | MF_CHECKED, kCmdFit, "&Fit Image");
  AppendMenuA(view, MF_STRING, kCmdShrink, "&Shrink Large Images");
  AppendMenuA(view, MF_STRING, kCmdStretch, "S&tretch Small Images");
  AppendZoomItems(view);
  HMENU help = CreatePopupMenu();
  AppendMenuA(help, MF_STRING, kCmdAbout, "&About...");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), "&Storage");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), "&View");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), "&Help");
  return bar;
}

// With FVIRTKEY the letters are virtual key codes, which are the capital letters. The caller owns
// the table: a window does not free its accelerators, so the destructor does.
HACCEL BuildAccelerators() {
  ACCEL keys[] = {
      {FVIRTKEY, VK_DELETE, kCmdDelete},
      {FVIRTKEY, VK_F5, kCmdRefresh},
      {FVIRTKEY | FCONTROL, 'O', kCmdOpen},
      {FVIRTKEY | FCONTROL, 'N', kCmdNew},
      {FVIRTKEY, VK_F2, kCmdRename},
      {FVIRTKEY | FCONTROL, 'X', kCmdCut},
      {FVIRTKEY | FCONTROL, 'V', kCmdPaste},
  };
  // The table cannot grow once it is created, so the fixed keys go into a vector first and the
  // zoom keys join them there.
  std::vector<ACCEL> all(std::begin(keys), std::end(keys));
  AppendZoomKeys(all);
  return CreateAcceleratorTableA(all.data(), static_cast<int>(all.size()));
}

// The chooser opens on start (when there is one) once it is ready.
int CALLBACK StartIn(HWND chooser, UINT msg, LPARAM, LPARAM start) {
  // The selection can be set only once the chooser reports that it is ready. TRUE says that start
  // is a path string and not an item list.
  if (msg == BFFM_INITIALIZED && start != 0) SendMessageW(chooser, BFFM_SETSELECTIONW, TRUE, start);
  return 0;
}

// Gives an empty path both when the author cancels and when the chosen item has no file system
// path, so callers need one test only.
fsys::path AskFolder(HWND owner, const std::string& title, const fsys::path& start) {
  const std::wstring caption = Wide(title);
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.lpszTitle = caption.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  info.lpfn = StartIn;
  // The chooser gets a bare pointer into start. It stays good because SHBrowseForFolderW returns
  // only after the chooser has closed.
  info.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
  LPITEMIDLIST item = SHBrowseForFolderW(&info);
  if (item == nullptr) return {};
  // SHGetPathFromIDListW is told no length and expects room for MAX_PATH characters.
  wchar_t path[MAX_PATH] = {};
  const bool ok = SHGetPathFromIDListW(item, path);
  // The item list is the caller's to free, and the path has already been copied out of it.
  CoTaskMemFree(item);
  return ok ? fsys::path(path) : fsys::path();
}

fsys::path AskStorageFile(HWND owner, bool create, const fsys::path& start) {
  wchar_t path[MAX_PATH * 4] = L"";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
  ofn.lpstrFilter = kStorageFilter;
  ofn.lpstrFile = path;
  ofn.nMaxFile = static_cast<DWORD>(std::size(path));
  // OFN_NOCHANGEDIR keeps the dialog from moving the process's current folder, on which every
  // relative path depends.
  ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (create) {
    wcscpy(path, L"photos.pst");
    ofn.lpstrDefExt = L"pst";
    ofn.lpstrTitle = L"New Storage";
    // The question about replacing an existing file is asked by the dialog, before the path is
    // returned; NewStorage later renames the new storage over that path.
    ofn.Flags |= OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
    return GetSaveFileNameW(&ofn) ? fsys::path(path) : fsys::path();
  }
  ofn.lpstrTitle = L"Open Storage";
  ofn.Flags |= OFN_FILEMUSTEXIST;
  return GetOpenFileNameW(&ofn) ? fsys::path(path) : fsys::path();
}


}  // namespace

// No window exists until Create. The storage chooser captures this so that it looks up the start
// folder at each call; the object must therefore stay where it is, as it also must for the pointer
// the window keeps.
ManagerWindow::ManagerWindow()
    : ChooseStorageFile([this](HWND owner, bool create) {
        return AskStorageFile(owner, create, StartFolder(kFolderStorage));
      }),
      SettingsKey(kSettingsKey),
      ChooseFolder(AskFolder) {}

// DestroyWindow sends WM_DESTROY and WM_NCDESTROY back to this object while its members still
// exist. If the author closed the window earlier, WM_NCDESTROY has already set FHandle to null and
// the call is skipped.
ManagerWindow::~ManagerWindow() {
  if (FHandle != nullptr) DestroyWindow(FHandle);
  if (FAccelerators != nullptr) DestroyAcceleratorTable(FAccelerators);
}

HWND ManagerWindow::Create() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // The class is registered once in the process; a further ManagerWindow finds it and goes
  // straight on.
  if (!GetClassInfoExW(Instance(), kClassName, &wc)) {
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &ManagerWindow::WindowProc;
    wc.hInstance = Instance();
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconW(Instance(), MAKEINTRESOURCEW(1));
    if (wc.hIcon == nullptr) wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    // A system colour is given as a brush by its number plus one, so that colour 0 is not taken
    // for no brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc)) throw Exception("cannot register the main window's class");
  }
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES |
                                                     ICC_PROGRESS_CLASS};
  // The control classes must be ready before CreateWindowExW, because BuildChildren makes the tree
  // and the list during that call, on WM_CREATE.
  InitCommonControlsEx(&controls);
  FMenu = BuildMenu();
  FAccelerators = BuildAccelerators();
  // HandleMessage offers each message to LooksMessage first, and messages already arrive while
  // CreateWindowExW runs, so this state is made before the window.
  FLooks = std::make_unique<LooksState>(SettingsKey);
  const RECT place = InitialPlace();
  // The right and bottom of the place are passed as width and height, so InitialPlace must give a
  // size there, not edges. The last argument is what WindowProc reads on WM_NCCREATE, and FMenu
  // belongs to the window from here on.
  FHandle = CreateWindowExW(WS_EX_ACCEPTFILES, kClassName, Wide(kAppTitle).c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                            place.left, place.top, place.right, place.bottom, nullptr, FMenu, Instance(), this);
  if (FHandle == nullptr) throw Exception("cannot create the main window");
  InstallLooks();
  DragAcceptFiles(FHandle, TRUE);
  Layout();
  UpdateMenu();
  UpdateStatus();
  return FHandle;
}

// True means the message is used up. Nothing is translated while a label is edited: Del, Ctrl+X
// and Ctrl+V then belong to the edit box, and Del would otherwise delete the chosen entries
// instead of a character. The viewing keys go before the accelerator table.
bool ManagerWindow::TranslateKeys(MSG& message) {
  return FHandle != nullptr && !EditingLabel() &&
         (TranslateViewingKeys(message) || TranslateAcceleratorW(FHandle, FAccelerators, &message) != 0);
}

// Null before BuildChildren has made the view and again after WM_DESTROY.
HWND ManagerWindow::Preview() const { return FView ? FView->Handle() : nullptr; }

LRESULT CALLBACK ManagerWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<ManagerWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    // FHandle is set here and not only from Create's result, because BuildChildren needs it as the
    // parent while CreateWindowExW has not yet returned.
    self->FHandle = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<ManagerWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // A few messages come before WM_NCCREATE, and the pointer is cleared again on WM_NCDESTROY; at
  // both ends the system's default handling takes over.
  if (self == nullptr) return DefWindowProcW(hwnd, msg, wParam, lParam);
  // No exception may unwind through the system's window code.
  try {
    return self->HandleMessage(msg, wParam, lParam);
  } catch (const std::exception& e) {
    // The failed message counts as handled and the window goes on, so a method may throw from any
    // depth without ending the program.
    self->ShowError(e.what());
    return 0;
  }
}

LRESULT ManagerWindow::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The looks and then the verbs may take a message before the switch sees it. A message that one
  // of them claims never reaches the cases below, which matters when a case is added for it.
  if (LRESULT result = 0; LooksMessage(msg, wParam, lParam, result)) return result;
  if (LRESULT result = 0; VerbMessage(msg, wParam, lParam, result)) return result;
  switch (msg) {
    case WM_CREATE:
      BuildChildren();
      return 0;
    case WM_SIZE:
      Layout();
      return 0;
    case WM_COMMAND:
      // Menu items and accelerators arrive alike here, with the command id in the low word.
      OnCommand(LOWORD(wParam));
      return 0;
    case WM_NOTIFY:
      return OnNotify(*reinterpret_cast<const NMHDR*>(lParam));
    case WM_CONTEXTMENU:
      if (ShowContextMenu(reinterpret_cast<HWND>(wParam), lParam)) return 0;
      break;
    case WM_DROPFILES:
      OnDrop(reinterpret_cast<HDROP>(wParam));
      return 0;
    // The pointer is to a function object in the sender's memory, so this message must be sent,
    // not posted: the sender has to wait until the call is over. The function runs on the window's
    // own thread.
    case kInvokeMessage:
      (*reinterpret_cast<const std::function<void()>*>(lParam))();
      return 0;
    case kAskReplaceMessage:
      return OnAskReplace(lParam);
    // As with kInvokeMessage, the path belongs to the sender and must outlive the handling.
    case kUpdateFromFolderMessage:
      UpdateFromFolder(*reinterpret_cast<const fsys::path*>(lParam));
      return 0;
    case kAskPreviewPasswordMessage:
      // Cleared before the question, so that an UpdatePreview that follows it can post a new
      // request.
      FAskPosted = false;
      AskPreviewPassword();
      return 0;
    case WM_CLOSE:
      DestroyWindow(FHandle);
      return 0;
    // The child windows still exist at this point, so the view is released while its parent is
    // valid. From here on FView is null, which Preview, UpdateMenu and UpdatePreview test for.
    case WM_DESTROY:
      FStorage.reset();
      FView.reset();
      return 0;
    // The last message a window gets. Clearing the stored pointer and FHandle cuts the tie in both
    // directions, so the destructor does not destroy the window a second time; the quit message
    // ends the program's message loop.
    case WM_NCDESTROY:
      SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
      FHandle = nullptr;
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(FHandle, msg, wParam, lParam);
}

// Runs inside CreateWindowExW. The sizes given here are placeholders until Layout places the
// controls, and for a child window the menu argument carries its control id. The edit-label styles
// let the tree and the list start a rename, and the show-selection styles keep the choice visible
// when the focus moves to the other pane.
void ManagerWindow::BuildChildren() {
  FTree = CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, L"",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT |
                              TVS_SHOWSELALWAYS | TVS_EDITLABELS,
                          0, 0, 10, 10, FHandle, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTreeId)), Instance(),
                          nullptr);
  FList = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_EDITLABELS, 0, 0, 10, 10, FHandle,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListId)), Instance(), nullptr);
  // With a mask of 0 the given style replaces the whole set of extended styles, so a further one
  // has to be added to this same value.
  SendMessageA(FList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
  AddColumn(FList, kColName, "Name", 170, false);
  AddColumn(FList, kColSize, "Size", 80, true);
  AddColumn(FList, kColStored, "Stored", 80, true);
  AddColumn(FList, kColCompression, "Compression", 80, false);
  AddColumn(FList, kColPassword, "Password", 64, false);
  AddColumn(FList, kColModified, "Modified", 110, false);
  FStatus = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, FHandle,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusId)), Instance(), nullptr);
  FView = std::make_unique<viewer::ImageView>(FHandle, 10, 10);
  FView->AutoFit = true;
  FView->SetScrollBars(viewer::TScrollStyle::ssBoth);
  SetWindowLongPtrA(FView->Handle(), GWL_EXSTYLE,
                    GetWindowLongPtrA(FView->Handle(), GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
  // A changed extended style shows only after the frame is worked out anew, which SWP_FRAMECHANGED
  // asks for; the other flags leave place, size and order alone.
  SetWindowPos(FView->Handle(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  // One white pixel stands for an empty pane; UpdatePreview goes back to the same image.
  FView->SetImage(1, 1, {0xFFFFFF});
  SetUpViewing();
}

// Tree, list and preview side by side over the status bar, split where the
// author dragged the splitters (LayoutPanes).
void ManagerWindow::Layout() {
  // Sizing can be asked for before the status bar exists, and its height is needed below.
  if (FStatus == nullptr) return;
  // The status bar places and sizes itself on WM_SIZE, so this comes before its height is
  // measured.
  SendMessageA(FStatus, WM_SIZE, 0, 0);
  RECT client, status;
  GetClientRect(FHandle, &client);
  GetWindowRect(FStatus, &status);
  // Kept from going below zero in a very low window: a client height of 15 under a bar of 22 gives
  // 0, not -7.
  const int height = std::max<int>(0, client.bottom - (status.bottom - status.top));
  const int width = client.right;
  LayoutPanes(width, height);
  // The counts, the stored bytes (the longest text), the protection and the
  // default compression.
  const int parts[] = {width * 18 / 100, width * 62 / 100, width * 78 / 100, -1};
  // The parts are given by their right edges, not their widths. At a width of 1000 the edges are
  // 180, 620 and 780, and -1 runs the last part to the end, which makes parts of 180, 440, 160 and
  // 220.
  SendMessageA(FStatus, SB_SETPARTS, 4, reinterpret_cast<LPARAM>(parts));
}

// Most commands return from their case. Only the three view settings break out of the switch, to
// reach the common end that hands on the changed settings and renews the check marks.
void ManagerWindow::OnCommand(int id) {
  switch (id) {
    case kCmdNew:
    case kCmdOpen: {
      const fsys::path path = ChooseStorageFile(FHandle, id == kCmdNew);
      if (path.empty()) return;
      if (id == kCmdNew) NewStorage(path);
      else OpenStorage(path);
      return;
    }
    case kCmdClose: CloseStorage(); return;
    // Posted rather than sent, so the window is destroyed only after this command has been left.
    case kCmdExit: PostMessageA(FHandle, WM_CLOSE, 0, 0); return;
    case kCmdAddFiles: AskAndAddFiles(); return;
    case kCmdAddFolder: AskAndAddFolder(); return;
    case kCmdUpdateFromFolder: {
      // Tested before the chooser opens, so the author does not pick a folder for a storage that
      // cannot be changed.
      if (!Writable()) return;
      const fsys::path folder = AskFolderFrom(kFolderAddFolder, "Folder to update the storage from (added here before)");
      if (!folder.empty()) UpdateFromFolder(folder);
      return;
    }
    case kCmdNewFolder: {
      std::string name;
      if (Writable() && AskFolderName(FHandle, name)) CreateFolder(name);
      return;
    }
    case kCmdDelete: DeleteSelected(); return;
    case kCmdExtractSelected: AskAndExtract(false); return;
    case kCmdExtractAll: AskAndExtract(true); return;
    case kCmdCheck: CheckStorage(); return;
    case kCmdRefresh: Refresh(); return;
    case kCmdFit: FView->AutoFit = !FView->AutoFit; break;
    case kCmdShrink: FView->AutoShrink = !FView->AutoShrink; break;
    case kCmdStretch: FView->AutoStretch = !FView->AutoStretch; break;
    case kCmdAbout: dialogs::ShowAboutDialog(kAppTitle, "Image storage manager"); return;
    default:
      // Ids unknown here are offered to the verbs and, if those do not take them, to the viewing
      // commands.
      if (!VerbCommand(id)) OnViewingCommand(id);
      return;
  }
  // One of the view's settings changed.
  ViewSettingsChanged();
  UpdateMenu();
}

LRESULT ManagerWindow::OnNotify(const NMHDR& header) {
  // The verbs and the viewing part see each notification first; the branches below get only what
  // both have passed on.
  if (LRESULT result = 0; VerbNotify(header, result)) return result;
  if (OnViewingNotify(header)) return 0;
  // FillTree deletes items and sets the selection itself, which sends these same notifications.
  // Without the FFillingTree test, ShowFolder would call FillTree again from within FillTree.
  if (header.hwndFrom == FTree && (header.code == TVN_SELCHANGEDW || header.code == TVN_SELCHANGEDA) &&
      !FFillingTree) {
    // The item's lParam lies in the same place in both forms.
    const auto& change = reinterpret_cast<const NMTREEVIEWW&>(header);
    ShowFolder(static_cast<int32_t>(change.itemNew.lParam));
  } else if (header.hwndFrom == FList && header.code == LVN_ITEMCHANGED) {
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    // Only a change of the selected bit counts. A row that merely gains or loses the focus has the
    // same bit in both states, so the exclusive or gives 0 and the preview is not loaded again.
    if ((change.uChanged & LVIF_STATE) != 0 && ((change.uOldState ^ change.uNewState) & LVIS_SELECTED) != 0) {
      // A new selection lifts the refusal, so a file whose password was declined is asked about
      // again when it is chosen anew.
      FDeclinedEntry = -1;
      UpdatePreview();
    }
  } else if (header.hwndFrom == FList && header.code == NM_CLICK) {
    OnListClick();
  } else if (header.hwndFrom == FList && header.code == LVN_COLUMNCLICK) {
    const int column = reinterpret_cast<const NMLISTVIEW&>(header).iSubItem;
    // A click on the column already sorted by turns the order round; another column starts
    // ascending. Clicking one new column three times gives ascending, descending, ascending.
    FSortAscending = column == FSortColumn ? !FSortAscending : true;
    FSortColumn = column;
    SortList();
  }
  return 0;
}

void ManagerWindow::OnDrop(HDROP drop) {
  std::vector<fsys::path> paths;
  // The index 0xFFFFFFFF asks for the number of dropped paths instead of one of them.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // The length leaves out the closing null, so the buffer has one character more and is cut back
    // after the call: a path of 8 characters uses a buffer of 9 and ends as a string of 8.
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring path(length + 1, L'\0');
    DragQueryFileW(drop, i, path.data(), length + 1);
    path.resize(length);
    paths.emplace_back(path);
  }
  // Frees the memory behind the handle. The paths have been copied, and everything below works on
  // the copies.
  DragFinish(drop);
  if (FViewing && FViewing->Drag.Holds(paths)) {
    ++FCompleted;  // the list's own files dragged back onto the window
    return;
  }
  if (FStorage == nullptr) {
    // Dropping one storage file on an empty window opens it.
    std::error_code error;
    if (paths.size() == 1 && !fsys::is_directory(paths[0], error)) OpenStorage(paths[0]);
    else ShowError("Open or create a storage first, then drop the files to add on it.");
    ++FCompleted;
    return;
  }
  // A drop opens no options dialog: it takes the compression and password last confirmed for
  // adding, or the storage's default compression and no password if nothing was added since it was
  // opened.
  AddPaths(paths, DropChoice);
}

void ManagerWindow::ShowError(const std::string& text) const {
  MessageBoxW(FHandle, Wide(text).c_str(), Wide(kAppTitle).c_str(), MB_OK | MB_ICONERROR);
}

void ManagerWindow::ReportProblems(const std::string& title, const Problems& problems) {
  ShowOutcome(FHandle, title, ProblemLines(problems));
}

// Tells the author the reason itself, so a caller that gets false just returns or skips its work.
bool ManagerWindow::Writable() {
  if (FStorage == nullptr) {
    ShowError("No storage is open.");
    return false;
  }
  if (FStorage->ReadOnly) {
    ShowError(PathText(FStoragePath) + " is open for reading only.");
    return false;
  }
  return true;
}

void ManagerWindow::NewStorage(const fsys::path& path) {
  NewStorageChoice choice;
  if (!AskNewStorage(FHandle, choice)) return;
  // Closed only once the author has confirmed the new storage's settings, so cancelling leaves the
  // open one as it was. It must be closed before the rename below, which may replace that very
  // file.
  CloseStorage();
  try {
    // The storage is made whole beside its place, under a name of plain
    // letters that the engine's 8-bit file API takes in any code page, and
    // then renamed into place: an existing storage is replaced only by a
    // complete new one, and a name the code page cannot hold is no obstacle.
    const fsys::path folder = path.has_parent_path() ? path.parent_path() : fsys::path(".");
    // The process number keeps two managers that work in the same folder from using the same
    // temporary name.
    const std::string besideName = ".pictavo-manager-" + std::to_string(GetCurrentProcessId()) + ".pst";
    const fsys::path beside = folder / besideName;
    std::string engineBeside = EngineName(folder);
    if (!engineBeside.empty() && engineBeside.back() != '\\' && engineBeside.back() != '/') engineBeside += '\\';
    engineBeside += besideName;
    try {
      TSingleFileSystem::CreateStorage(engineBeside, choice.Password, choice.Question, choice.Answer, choice.Compression, -1,
                                       Env::Default());
      authoring::RenameOver(beside, path);
    } catch (...) {
      std::error_code ignored;
      // The error code form of remove does not throw, so a failed clean-up cannot hide the
      // exception passed on below.
      fsys::remove(beside, ignored);
      throw;
    }
    // Opened anew under its final name, so FileName, which the check uses later, refers to the
    // real file and not to the temporary one.
    FStorage = OpenManagedStorage(EngineName(path), kReadWriteExclusive, choice.Password);
    FStoragePath = path;
    FPassword = choice.Password;
    RememberStorage(path);
  } catch (const std::exception& e) {
    ShowError(PathText(path) + ": cannot create it: " + Utf8(Wide(e.what())));
  }
  // When creation failed there is no storage to ask, and the compression falls back to 2. The
  // password is left empty, so files are added without one until the author chooses otherwise.
  DropChoice = AddChoice{FStorage ? FStorage->DefaultCompression() : uint8_t{2}, {}};
  FFolderNo = kDirRoot;
  // Reached after a failure too. The former storage is closed by then, and the window must show
  // that none is open.
  Refresh();
  ++FCompleted;
}

// The storage that is open is closed before the new one is tried, so after a failure or a
// cancelled password none is open.
void ManagerWindow::OpenStorage(const fsys::path& path) {
  CloseStorage();
  std::string password;
  try {
    const std::string engineName = EngineName(path);
    // The empty password is tried first, so an unprotected storage opens without a question. When
    // that does not fit, a false answer from AskStoragePassword ends the opening.
    if (!CheckPassword(engineName, "", Env::Default()) && !AskStoragePassword(engineName, path, password)) {
      ++FCompleted;
      return;
    }
    try {
      FStorage = OpenManagedStorage(engineName, kReadWriteExclusive, password);
    } catch (const std::exception&) {
      // A storage on a medium that cannot be written, or open elsewhere,
      // can still be looked at.
      FStorage = OpenManagedStorage(engineName, kReadOnly, password);
    }
    FStoragePath = path;
    FPassword = password;
    RememberStorage(path);
  } catch (const std::exception& e) {
    // Opening may have succeeded and a later step thrown, so the storage is let go of before the
    // message. The window then shows none instead of one whose opening was reported as failed.
    FStorage.reset();
    ShowError(OpenFailure(path, e));
  }
  if (FStorage) DropChoice = AddChoice{FStorage->DefaultCompression(), {}};
  FFolderNo = kDirRoot;
  Refresh();
  ++FCompleted;
}

// Safe to call with nothing open, as OpenStorage and NewStorage both do.
void ManagerWindow::CloseStorage() {
  FStorage.reset();
  FStoragePath.clear();
  FPassword.clear();
  // Wiped before clearing, because clear alone frees the strings without overwriting their
  // characters.
  for (std::string& p : FFilePasswords) SecureWipe(p);
  FFilePasswords.clear();
  FRows.clear();
  // There are no controls to fill without a window.
  if (FHandle != nullptr) Refresh();
}

void ManagerWindow::AddPaths(const std::vector<fsys::path>& paths, const AddChoice& choice) {
  if (Writable()) {
    // The target is worked out as a path from the folder shown now, before the work begins.
    const std::string target = EntryPath(*FStorage, FFolderNo);
    TaskProgress progress;
    Problems problems;
    // Remembered before the files are added, so the preview can open them afterwards without
    // asking for the password just given.
    if (!choice.Password.empty()) Remember(choice.Password);
    try {
      RunWithProgress(FHandle, "Adding", progress, [&] {
        // The qualifier picks the free function that does the work; without it the name would mean
        // this method.
        problems = manager::AddPaths(*FStorage, paths, target, choice.Compression, choice.Password, progress);
      });
    } catch (const std::exception& e) {
      // An exception that ends the whole run becomes one more line beside the single files'
      // problems. The window is still refreshed, because some files may already have been added.
      problems.push_back(e.what());
    }
    Refresh();
    ReportAdd(progress, problems);
  }
  ++FCompleted;
}

void ManagerWindow::ExtractTo(const fsys::path& folder, bool everything) {
  if (FStorage == nullptr) {
    ShowError("No storage is open.");
  } else {
    // The root entry alone stands for the whole storage; otherwise the rows selected in the list
    // are taken.
    const std::vector<int32_t> entries = everything ? std::vector<int32_t>{kDirRoot} : SelectedEntries();
    std::vector<std::string> passwords;
    if (ExtractPasswords(entries, passwords)) {
      RunExtraction(entries, folder, passwords);
      // These are copies made by ExtractPasswords; the remembered passwords themselves stay in
      // FFilePasswords.
      for (std::string& p : passwords) SecureWipe(p);
    }
  }
  ++FCompleted;
}

void ManagerWindow::CreateFolder(const std::string& name) {
  if (Writable()) {
    const CodePage& names = FStorage->NameCodePage();
    // The typed name is UTF-8 and the storage keeps names in its own code page. Nothing comes back
    // when a character has no place there, and the folder is refused rather than stored under a
    // changed name.
    const std::optional<std::string> stored = names.FromUtf8(name);
    if (!stored) {
      ShowError("\"" + name + "\" cannot be a folder's name here: the storage's code page (" +
                std::to_string(names.Number()) + ") cannot hold its characters.");
      ++FCompleted;
      return;
    }
    const std::string path = authoring::JoinStoragePath(EntryPath(*FStorage, FFolderNo), *stored, names);
    // Looked up first, so a name already taken gets a plain message; other refusals show the
    // storage's error code.
    if (FStorage->FindEntry(path) >= 0)
      ShowError("\"" + name + "\" already exists in this folder.");
    else if (FStorage->CreateFolder(path) < 0)
      ShowError("Cannot create the folder \"" + name + "\" (code " + std::to_string(FStorage->LastError) + ").");
    Refresh();
  }
  ++FCompleted;
}

void ManagerWindow::DeleteSelected() {
  std::vector<int32_t> entries;
  // From the tree, the folder chosen there; otherwise the list's selection.
  if (GetFocus() == FTree && FFolderNo != kDirRoot)
    entries.push_back(FFolderNo);
  else
    entries = SelectedEntries();
  // The selection is tested first, so the Del key with nothing chosen does nothing, without a
  // message about the storage.
  if (!entries.empty() && Writable()) {
    const std::string what =
        entries.size() == 1 ? "\"" + ShownName(FStorage->NameCodePage(), FStorage->EntryInfo(entries[0]).Name) + "\""
                            : std::to_string(entries.size()) + " items";
    const std::string question = "Delete " + what + " from the storage? Folders go with everything in them.";
    // No is the default button, so pressing Enter straight after Del deletes nothing.
    if (MessageBoxW(FHandle, Wide(question).c_str(), Wide(kAppTitle).c_str(),
                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
      // When the folder being shown is itself deleted, its parent is shown next. The parent's
      // number is read before the deletion, while the entry is still whole. Without this, Refresh
      // would find the folder gone and fall back to the root.
      if (entries.size() == 1 && entries[0] == FFolderNo) FFolderNo = FStorage->EntryInfo(FFolderNo).ParentNo;
      TaskProgress progress;
      Problems problems;
      try {
        RunWithProgress(FHandle, "Deleting", progress,
                        [&] { problems = DeleteEntries(*FStorage, entries, progress); });
      } catch (const std::exception& e) {
        problems.push_back(e.what());
      }
      Refresh();
      ReportProblems("Deleting", problems);
    }
  }
  ++FCompleted;
}

void ManagerWindow::CheckStorage() {
  if (FStorage == nullptr) {
    ShowError("No storage is open.");
    ++FCompleted;
    return;
  }
  // Both values are copied out because WithStorageReleased destroys the FStorage object they come
  // from, and the check runs in that gap.
  const std::string path = FStorage->FileName;
  const bool readOnly = FStorage->ReadOnly;
  CheckReport report = WithStorageReleased("Checking", [&](TaskProgress& progress) {
    return manager::CheckStorage(path, FPassword, progress);
  });
  if (report.Repairable && readOnly)
    report.Lines.push_back("The storage is open for reading only: it cannot be repaired now.");
  // A repair is offered only when the check found something it can mend and the storage was open
  // for writing; ShowFindings returns true when the author asks for it.
  if (ShowFindings(FHandle, kFindingsCaption, report.Lines, report.Repairable && !readOnly)) {
    // The repair works on the pages this check found unowned; its own report then takes the place
    // of the check's.
    const std::vector<int32_t> pages = report.UnownedPages;
    report = WithStorageReleased("Repairing", [&](TaskProgress& progress) {
      return manager::RepairStorage(path, FPassword, pages, progress);
    });
    ShowFindings(FHandle, kRepairedCaption, report.Lines);
  }
  ++FCompleted;
}

// The check and the repair read the storage through its page file alone, so
// the file system lets go of it meanwhile and takes it up again after.
CheckReport ManagerWindow::WithStorageReleased(const std::string& title,
                                               const std::function<CheckReport(TaskProgress&)>& task) {
  const std::string path = FStorage->FileName;
  const bool readOnly = FStorage->ReadOnly;
  const int32_t folder = FFolderNo;
  // Released only after path, mode and folder have been copied: the first two are members of the
  // object destroyed here.
  FStorage.reset();
  TaskProgress progress;
  CheckReport report;
  try {
    RunWithProgress(FHandle, title, progress, [&] { report = task(progress); });
  } catch (const std::exception& e) {
    report = CheckReport{};
    report.Lines = {title + " could not run: " + e.what()};
  }
  try {
    // Opened in the same mode as before, with the password kept from the first opening.
    FStorage = OpenManagedStorage(path, readOnly ? kReadOnly : kReadWriteExclusive, FPassword);
  } catch (const std::exception& e) {
    report.Lines.push_back(OpenFailure(FStoragePath, e));
    // With no storage open again there is nothing to repair. Withdrawing the offer also keeps
    // CheckStorage from calling this method a second time, when FStorage would be null.
    report.Repairable = false;
  }
  // Put back by number. If the repair has left no folder under it, Refresh goes to the root.
  FFolderNo = folder;
  Refresh();
  return report;
}

// Call this after any change to the storage. The list is filled before the preview is renewed,
// because the preview reads the selected row from the new FRows.
void ManagerWindow::Refresh() {
  if (FStorage != nullptr) {
    // A number kept over a change may now lie past the end, or belong to a deleted entry or a
    // file. The count is tested first, so that EntryInfo is not asked about a number that does not
    // exist.
    const int32_t n = FFolderNo;
    if (n != kDirRoot && (n >= FStorage->EntryCount() || FStorage->EntryInfo(n).Deleted ||
                          !FStorage->EntryInfo(n).IsFolder()))
      FFolderNo = kDirRoot;
  }
  FillTree();
  FillList();
  UpdateStatus();
  UpdateMenu();
  UpdatePreview();
  std::string title = kAppTitle;
  if (FStorage) title += " - " + FileNameOf(FStoragePath) + (FStorage->ReadOnly ? " (read only)" : "");
  SetWindowTextW(FHandle, Wide(title).c_str());
}

// The status bar is left alone: its counts are of the whole storage and do not depend on the
// folder shown.
void ManagerWindow::ShowFolder(int32_t folderNo) {
  FFolderNo = folderNo;
  FillTree();
  FillList();
  UpdatePreview();
}

void ManagerWindow::FillTree() {
  // Set before the old items go, since their removal can also change the selection and so call
  // OnNotify.
  FFillingTree = true;
  SendMessageW(FTree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  if (FStorage != nullptr) {
    const CodePage& names = FStorage->NameCodePage();
    HTREEITEM selected = nullptr;
    // A std::function, so that the lambda can call itself for each subfolder. It goes depth first:
    // an item is inserted before its children, which need its handle as their parent.
    std::function<void(HTREEITEM, int32_t, const std::string&)> add = [&](HTREEITEM parent, int32_t folderNo,
                                                                        const std::string& label) {
      std::wstring text = Wide(label);
      TVINSERTSTRUCTW insert{};
      insert.hParent = parent;
      insert.hInsertAfter = TVI_SORT;
      insert.item.mask = TVIF_TEXT | TVIF_PARAM;
      insert.item.pszText = text.data();
      // The folder's number, which OnNotify passes to ShowFolder when the item is chosen.
      insert.item.lParam = folderNo;
      HTREEITEM item = reinterpret_cast<HTREEITEM>(
          SendMessageW(FTree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
      // The item of the folder shown is noted on the way and selected once the tree is complete.
      if (folderNo == FFolderNo) selected = item;
      for (const EntryDetails& e : FStorage->FolderEntries(folderNo))
        if (e.IsFolder()) add(item, e.EntryNo, ShownName(names, e.Name));
    };
    add(TVI_ROOT, kDirRoot, FileNameOf(FStoragePath));
    if (selected != nullptr) {
      SendMessageA(FTree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(selected));
      SendMessageA(FTree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(selected));
    }
  }
  MarkTree();
  FFillingTree = false;
}

void ManagerWindow::FillList() {
  // Drawing is off while the rows are replaced and sorted; it is turned on again at the end, and
  // the list is then redrawn once.
  SendMessageA(FList, WM_SETREDRAW, FALSE, 0);
  SendMessageA(FList, LVM_DELETEALLITEMS, 0, 0);
  // With no storage the rows are empty, so the loop below, which uses FStorage, does not run.
  FRows = FStorage ? ListFolder(*FStorage, FFolderNo) : std::vector<EntryRow>();
  KnowProtectedSizes(FRows);
  for (size_t i = 0; i < FRows.size(); ++i) {
    const EntryRow& row = FRows[i];
    const std::string shown = ShownName(FStorage->NameCodePage(), row.Name);
    std::wstring name = Wide(row.Folder ? "[" + shown + "]" : shown);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = static_cast<int>(i);
    item.pszText = name.data();
    // The row's index in FRows, not its place in the list. Sorting moves the items but leaves
    // FRows as it is, so this number still finds the right row.
    item.lParam = static_cast<LPARAM>(i);
    const int at = static_cast<int>(SendMessageW(FList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    // One text for each column, by its number. The first stays empty because the name was set with
    // the insertion. A negative size or compression means that it is not known and shows as a
    // question mark; folders leave both blank.
    const std::string cells[] = {
        "",
        row.Folder ? "" : row.Size < 0 ? "?" : Thousands(row.Size),
        Thousands(row.StoredSize),
        row.Folder ? "" : row.Compression < 0 ? "?" : CompressionName(row.Compression),
        row.HasPassword ? "yes" : "",
        LocalTime(row.LastWriteTime),
    };
    for (int column = 1; column < kColumnCount; ++column) {
      std::wstring text = Wide(cells[column]);
      LVITEMW cell{};
      cell.iSubItem = column;
      cell.pszText = text.data();
      SendMessageW(FList, LVM_SETITEMTEXTW, at, reinterpret_cast<LPARAM>(&cell));
    }
  }
  FillLooks();
  SortList();
  SendMessageA(FList, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(FList, nullptr, TRUE);
}

// Folders come first whatever the column; then the column's order, the
// name deciding between equals.
int CALLBACK ManagerWindow::CompareRows(LPARAM a, LPARAM b, LPARAM selfParam) {
  // The list passes the items' lParam values, which are indexes into FRows, and the window pointer
  // that SortList gave it.
  const auto* self = reinterpret_cast<const ManagerWindow*>(selfParam);
  const EntryRow& x = self->FRows[static_cast<size_t>(a)];
  const EntryRow& y = self->FRows[static_cast<size_t>(b)];
  // Returned before the direction is applied below, so folders stay on top in descending order
  // too.
  if (x.Folder != y.Folder) return x.Folder ? -1 : 1;
  // Compares instead of subtracting, since the difference of two large sizes or times need not fit
  // the int that is returned.
  auto order = [](auto p, auto q) { return p < q ? -1 : q < p ? 1 : 0; };
  int result = 0;
  switch (self->FSortColumn) {
    case kColSize: result = order(x.Size, y.Size); break;
    case kColStored: result = order(x.StoredSize, y.StoredSize); break;
    case kColCompression: result = order(x.Compression, y.Compression); break;
    case kColPassword: result = order(x.HasPassword, y.HasPassword); break;
    case kColModified: result = order(x.LastWriteTime, y.LastWriteTime); break;
    case kColDimensions: result = self->CompareDimensions(a, b); break;
    // The name column has no case of its own: the result stays 0 and the name comparison below
    // decides.
    default: break;
  }
  // Names in the order of the storage's code page, case ignored.
  if (result == 0 && self->FStorage) result = self->FStorage->NameCodePage().Compare(x.Name, y.Name);
  // The direction turns the name's decision round as well: with sizes descending, two files of
  // equal size come in reverse order of name.
  return self->FSortAscending ? result : -result;
}

void ManagerWindow::SortList() {
  SendMessageA(FList, LVM_SORTITEMS, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(&CompareRows));
  ShowSortArrow();
}

void ManagerWindow::UpdateStatus() {
  std::string parts[4];
  if (FStorage == nullptr) {
    parts[0] = "No storage open";
  } else {
    const StorageSummary summary = FStorage->StorageInfo();
    int64_t stored = 0;
    // Entry numbers of deleted entries remain in the range, so they are skipped, as are folders;
    // what is left is the sum of the files' stored bytes.
    for (int32_t n = 0; n < FStorage->EntryCount(); ++n) {
      const EntryDetails e = FStorage->EntryInfo(n);
      if (!e.Deleted && !e.IsFolder()) stored += e.StoredSize;
    }
    parts[0] = Thousands(summary.Files) + (summary.Files == 1 ? " file, " : " files, ") + Thousands(summary.Folders) +
               (summary.Folders == 1 ? " folder" : " folders");
    parts[1] = "Stored: " + Thousands(stored) + (stored == 1 ? " byte" : " bytes") + " in a storage of " +
               Thousands(summary.Layout.LogicalSize) + " bytes";
    parts[2] = std::string(summary.Encrypted ? "Password protected" : "No password") +
               (summary.FilesWithPassword > 0 ? ", " + Thousands(summary.FilesWithPassword) +
                                                    (summary.FilesWithPassword == 1 ? " protected file" : " protected files")
                                              : "");
    parts[3] = std::string("Default compression: ") + CompressionName(FStorage->DefaultCompression());
  }
  // All four parts are written each time, so the empty ones wipe the texts of a storage that has
  // been closed.
  for (int i = 0; i < 4; ++i)
    SendMessageW(FStatus, SB_SETTEXTW, i, reinterpret_cast<LPARAM>(Wide(parts[i]).c_str()));
}

void ManagerWindow::UpdateMenu() {
  // Depends only on a storage being open. With one open for reading only, the changing commands
  // stay enabled and Writable explains the refusal.
  const UINT storageState = FStorage ? MF_ENABLED : MF_GRAYED;
  for (int id : std::initializer_list<int>{kCmdClose, kCmdAddFiles, kCmdAddFolder, kCmdUpdateFromFolder, kCmdNewFolder,
                                           kCmdDelete, kCmdExtractSelected, kCmdExtractAll, kCmdCheck, kCmdRefresh})
    EnableMenuItem(FMenu, id, MF_BYCOMMAND | storageState);
  if (FView) {
    CheckMenuItem(FMenu, kCmdFit, MF_BYCOMMAND | (FView->AutoFit ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(FMenu, kCmdShrink, MF_BYCOMMAND | (FView->AutoShrink ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(FMenu, kCmdStretch, MF_BYCOMMAND | (FView->AutoStretch ? MF_CHECKED : MF_UNCHECKED));
  }
  UpdateVerbMenu();
}

// The chosen file's image; white for anything else (several rows, a folder,
// a file with its own password until that is given), and a word in the pane
// for a file that cannot be shown (no codec reads it, or it is damaged).
// The password is asked for later, by a message to the window: the list is
// still changing its selection here, and the caller may be waiting.
void ManagerWindow::UpdatePreview() {
  if (!FView) return;
  // Blank first, so each path that shows no picture, including one that waits for a password,
  // leaves no earlier image behind.
  FView->SetImage(1, 1, {0xFFFFFF});
  PreviewOutcome outcome = PreviewOutcome::Nothing;
  const EntryRow* row = SelectedRow();
  // SelectedRow gives the first of several selected rows, so the count is asked for as well.
  if (FStorage != nullptr && row != nullptr && !row->Folder && SendMessageA(FList, LVM_GETSELECTEDCOUNT, 0, 0) == 1) {
    try {
      const std::string path = EntryPath(*FStorage, row->EntryNo);
      std::string password;
      if (row->HasPassword) password = RememberedPassword(path);
      if (row->HasPassword && !FilePasswordFits(*FStorage, path, password)) {
        // Not asked again for a file just declined, and at most one request waits at a time,
        // however often the selection changes before it is handled.
        if (row->EntryNo != FDeclinedEntry && !FAskPosted)
          FAskPosted = PostMessageA(FHandle, kAskPreviewPasswordMessage, 0, 0) != 0;
      } else {
        TSFSFileStream stream(FStorage.get(), path, kReadOnly, password);
        outcome = viewer::ImageLoader(*FView).LoadFromStream(stream) ? PreviewOutcome::Picture
                                                                      : PreviewOutcome::Undecodable;
      }
    } catch (const std::exception&) {
      FView->SetImage(1, 1, {0xFFFFFF});  // a damaged stored file
      outcome = PreviewOutcome::Undecodable;
    }
  }
  // Told of every outcome, with -1 as the entry when no row is selected.
  AfterPreviewLoad(row != nullptr ? row->EntryNo : -1, outcome);
  FView->Update();
}

void ManagerWindow::AskPreviewPassword() {
  // The selection may have changed between posting the request and its arrival, so every condition
  // is tested anew instead of being carried with the message.
  const EntryRow* row = SelectedRow();
  if (FStorage == nullptr || row == nullptr || row->Folder || !row->HasPassword || row->EntryNo == FDeclinedEntry ||
      SendMessageA(FList, LVM_GETSELECTEDCOUNT, 0, 0) != 1)
    return;
  // Copied out of the row before the question, because the row pointer is good only until FRows is
  // filled again.
  const int32_t entryNo = row->EntryNo;
  const std::string name = ShownName(FStorage->NameCodePage(), row->Name);
  const std::string path = EntryPath(*FStorage, entryNo);
  // A fitting password may have been remembered since the request was posted; then the picture is
  // shown without a question.
  if (FilePasswordFits(*FStorage, path, RememberedPassword(path))) {
    UpdatePreview();
    return;
  }
  if (AskOwnPassword(entryNo, name, path)) UpdatePreview();
}

// The remembered password that opens the stored file; empty when none does.
std::string ManagerWindow::RememberedPassword(const std::string& path) {
  // Tried in order, the one remembered last first. An empty result is also what an unsuccessful
  // search gives, so callers test it with FilePasswordFits.
  for (const std::string& p : FFilePasswords)
    if (FilePasswordFits(*FStorage, path, p)) return p;
  return {};
}

void ManagerWindow::Remember(const std::string& filePassword) {
  // Removed and put in front, so each password is held once and the latest is tried first: with a,
  // b, c held, remembering c gives c, a, b.
  std::erase(FFilePasswords, filePassword);
  FFilePasswords.insert(FFilePasswords.begin(), filePassword);
}

std::vector<int32_t> ManagerWindow::SelectedEntries() const {
  std::vector<int32_t> entries;
  // Each search starts after the item given, so -1 starts at the top; a result of -1 ends the
  // loop.
  for (int i = -1; (i = static_cast<int>(SendMessageA(FList, LVM_GETNEXTITEM, i, LVNI_SELECTED))) >= 0;) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = i;
    SendMessageW(FList, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    if (item.lParam >= 0 && static_cast<size_t>(item.lParam) < FRows.size())
      entries.push_back(FRows[static_cast<size_t>(item.lParam)].EntryNo);
  }
  return entries;
}

// The first selected row, or null. The pointer leads into FRows and must not be kept over a
// FillList or CloseStorage.
const EntryRow* ManagerWindow::SelectedRow() const {
  const int i = static_cast<int>(SendMessageA(FList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  if (i < 0) return nullptr;
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = i;
  SendMessageW(FList, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  if (item.lParam < 0 || static_cast<size_t>(item.lParam) >= FRows.size()) return nullptr;
  return &FRows[static_cast<size_t>(item.lParam)];
}

void ManagerWindow::AskAndAddFiles() {
  if (!Writable()) return;
  // A multiple selection returns all its names in this one buffer, hence its size.
  std::vector<wchar_t> buffer(64 * 1024, L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = FHandle;
  ofn.lpstrFilter = L"Images\0*.jpg;*.jpeg;*.png;*.gif;*.bmp;*.tif;*.tiff;*.ico\0All files (*.*)\0*.*\0";
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  ofn.lpstrTitle = L"Add Files";
  const fsys::path start = StartFolder(kFolderAddFiles);
  ofn.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
  ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameW(&ofn)) return;
  // One file comes as its path; several as the folder, then each name.
  std::vector<fsys::path> names;
  // The names follow one another, each ended by a null, and an empty one ends the list. A folder
  // C:\pics with a.jpg and b.jpg gives three names, which the loop below joins into C:\pics\a.jpg
  // and C:\pics\b.jpg.
  for (const wchar_t* p = buffer.data(); *p != L'\0'; p += wcslen(p) + 1) names.emplace_back(p);
  if (!names.empty()) RememberFolder(kFolderAddFiles, names.size() == 1 ? names[0].parent_path() : names[0]);
  std::vector<fsys::path> paths;
  if (names.size() == 1) paths = names;
  // Does not run for a single file, whose full path has already been taken.
  for (size_t i = 1; i < names.size(); ++i) paths.push_back(names[0] / names[i]);
  // The dialog starts from the last confirmed options and works on a copy, so cancelling leaves
  // DropChoice unchanged for later drops.
  AddChoice choice = DropChoice;
  if (!AskAddOptions(FHandle, choice)) return;
  DropChoice = choice;
  AddPaths(paths, choice);
}

void ManagerWindow::AskAndAddFolder() {
  if (!Writable()) return;
  const fsys::path folder = AskFolderFrom(kFolderAddFolder, "Folder to add, with everything in it");
  if (folder.empty()) return;
  AddChoice choice = DropChoice;
  if (!AskAddOptions(FHandle, choice)) return;
  DropChoice = choice;
  AddPaths({folder}, choice);
}

void ManagerWindow::AskAndExtract(bool everything) {
  if (FStorage == nullptr) return;
  // Tested before the folder is asked for, so the author does not choose a target for nothing.
  if (!everything && SelectedEntries().empty()) {
    ShowError("Select the files and folders to extract in the list first.");
    return;
  }
  const fsys::path folder = AskFolderFrom(kFolderExtract, everything ? "Extract everything to" : "Extract the selection to");
  if (!folder.empty()) ExtractTo(folder, everything);
}

// The passwords to extract the protected files among entries with: the
// remembered ones, and one asked for when they do not open every such file.
// False when the author cancels.
bool ManagerWindow::ExtractPasswords(const std::vector<int32_t>& entries, std::vector<std::string>& passwords) {
  // A copy, because a typed password may be added that is not to be remembered. ExtractTo wipes
  // the copy after use.
  passwords = FFilePasswords;
  const std::vector<std::string> locked = ProtectedFiles(*FStorage, entries);
  // Also true when no entry is protected, as all_of is for an empty list, so then nothing is
  // asked. Otherwise each protected file must open with at least one remembered password.
  const bool allOpen = std::all_of(locked.begin(), locked.end(), [&](const std::string& path) {
    return std::any_of(passwords.begin(), passwords.end(),
                       [&](const std::string& p) { return FilePasswordFits(*FStorage, path, p); });
  });
  if (allOpen) return true;
  std::string typed;
  if (!PromptForPassword("Password of the protected files", "Password of the files that have their own: ", typed))
    return false;
  // One that opens none of them is still tried: the files it does not open
  // are reported with the rest of what could not be done.
  if (std::any_of(locked.begin(), locked.end(),
                  [&](const std::string& path) { return FilePasswordFits(*FStorage, path, typed); }))
    Remember(typed);
  // Added for this extraction in either case, but remembered above only if it opens at least one
  // of the files.
  passwords.push_back(typed);
  SecureWipe(typed);
  return true;
}

}  // namespace pictavo::manager
