/*
 * Starts a manager window on its own thread and lets a test on another thread work it through
 * messages. The constructor returns once the window exists, so its handle and thread id are fixed
 * before other calls use them. Work reaches the window's thread either sent, which blocks the
 * caller, or posted, which leaves the caller free to answer a dialog; results are then awaited by
 * polling. The destructor closes the window and joins the thread before it removes a throwaway
 * settings key. The free functions convert text and read or set list and tree controls by message.
 */
#include "tests/tools/manager/ManagerDriver.h"

#include <objbase.h>
#include <shlobj.h>
#include <commctrl.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <future>
#include <stdexcept>

#include "tests/plugin/dialogs/DialogDriver.h"

namespace pictavo::testing {

namespace {

constexpr int kStepMs = 10;

struct Search {
  const std::string* Caption;
  HWND Found = nullptr;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<Search*>(lParam);
  char cls[32] = {};
  GetClassNameA(window, cls, sizeof cls);
  // "#32770" is the system's class for dialogs, message boxes included. Returning FALSE ends the
  // enumeration, so the first match is kept.
  if (std::string(cls) != "#32770" || !IsWindowVisible(window) || *search->Caption != WindowText(window)) return TRUE;
  search->Found = window;
  return FALSE;
}

}  // namespace

std::string Utf8Of(const std::wstring& text) {
  // The length is passed explicitly, so no terminator is counted or written. Empty or failed input
  // gives n = 0 and an empty string.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring WideOf(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string WindowText(HWND window) {
  // One extra character leaves room for the terminator; resizing to the count actually copied
  // drops it again.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return Utf8Of(text);
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  // Counts only nominal sleep, not the time the condition takes. A timeout of 25 checks at 0, 10
  // and 20, then once more after the last sleep; a timeout of 0 still checks once.
  for (int waited = 0; waited < timeoutMs; waited += kStepMs) {
    if (condition()) return true;
    Sleep(kStepMs);
  }
  return condition();
}

std::wstring UniqueSettingsKey() {
  static std::atomic<int> counter{0};
  // The process id separates test programs running at once, the counter the windows within one:
  // process 4120 gets 4120-1, then 4120-2.
  return L"Software\\Pictavo\\ManagerTests\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(++counter);
}

void RemoveSettings(const std::wstring& key) { RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()); }

ManagerDriver::ManagerDriver() : ManagerDriver(UniqueSettingsKey(), true) { FThrowawayKey = FWindow.SettingsKey; }

ManagerDriver::ManagerDriver(const std::wstring& settingsKey) : ManagerDriver(settingsKey, false) {}

ManagerDriver::ManagerDriver(const std::wstring& settingsKey, bool place) {
  // Set before the thread starts, because Create runs there.
  FWindow.SettingsKey = settingsKey;
  std::promise<HWND> made;
  FThread = std::thread([this, &made, place] {
    OleInitialize(nullptr);
    try {
      FWindow.Create();
      if (place) SetWindowPos(FWindow.Handle(), HWND_TOPMOST, 20, 20, 960, 600, SWP_SHOWWINDOW);
      else SetWindowPos(FWindow.Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
      made.set_value(FWindow.Handle());
    } catch (...) {
      made.set_exception(std::current_exception());
      OleUninitialize();
      return;
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      // Keys the window takes for itself must not also be dispatched to the focused control.
      if (FWindow.TranslateKeys(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    OleUninitialize();
  });
  FHandle = made.get_future().get();
  FThreadId = GetWindowThreadProcessId(FHandle, nullptr);
}

ManagerDriver::~ManagerDriver() {
  if (IsWindow(FHandle)) PostMessageA(FHandle, WM_CLOSE, 0, 0);
  // The key is removed only after this, when the window's thread can no longer write to it.
  FThread.join();
  if (!FThrowawayKey.empty()) RemoveSettings(FThrowawayKey);
}

void ManagerDriver::Run(const std::function<void()>& work) {
  // SendMessage returns after the work has run, so the address of the caller's function stays
  // valid throughout.
  SendMessageA(FHandle, manager::kInvokeMessage, 0, reinterpret_cast<LPARAM>(&work));
}

void ManagerDriver::Post(std::function<void()> work) {
  // A list keeps its elements in place as it grows, so addresses already posted stay valid.
  FPosted.push_back(std::move(work));
  PostMessageA(FHandle, manager::kInvokeMessage, 0, reinterpret_cast<LPARAM>(&FPosted.back()));
}

void ManagerDriver::Command(int id) { PostMessageA(FHandle, WM_COMMAND, static_cast<WPARAM>(id), 0); }

void ManagerDriver::WaitForOperations(int count) {
  // The count runs from the window's start, not from this call: after one opening and one drop,
  // wait for 2.
  if (!WaitUntil([&] { return FWindow.CompletedOperations() >= count; }))
    throw std::runtime_error("the manager did not end operation " + std::to_string(count));
}

void ManagerDriver::Drop(const std::vector<std::filesystem::path>& paths) {
  std::wstring names;
  // Each name ends in a null and one more closes the list: C:\a and C:\b take 5 + 5 + 1 = 11
  // characters, 22 bytes.
  for (const std::filesystem::path& p : paths) names += std::filesystem::absolute(p).native() + L'\0';
  names += L'\0';
  const size_t bytes = names.size() * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + bytes);
  auto* block = static_cast<DROPFILES*>(GlobalLock(memory));
  // The names follow directly after the header, and this offset tells the receiver where they
  // begin.
  block->pFiles = sizeof(DROPFILES);
  block->pt = {100, 100};
  block->fNC = FALSE;
  block->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(block) + sizeof(DROPFILES), names.data(), bytes);
  GlobalUnlock(memory);
  // The receiver owns the block from here (DragFinish frees it).
  PostMessageA(FHandle, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
}

HWND ManagerDriver::WaitForDialog(const std::string& caption) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindDialog(caption)) != nullptr; });
  return found;
}

HWND ManagerDriver::FindDialog(const std::string& caption) const {
  Search search{&caption};
  EnumThreadWindows(FThreadId, MatchDialog, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

std::string ManagerDriver::MessageText(HWND box) {
  // The text of a message box is the static control with id 0xFFFF.
  return WindowText(GetDlgItem(box, 0xFFFF));
}

std::string ManagerDriver::ConfirmMessage(const std::string& caption) {
  HWND box = WaitForDialog(caption);
  if (box == nullptr) return "";
  // Read before the click, which closes the box and destroys its text.
  const std::string text = MessageText(box);
  SendMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  return text;
}

int RowOf(HWND list, const std::string& utf8) {
  const std::wstring text = WideOf(utf8);
  LVFINDINFOW find{};
  find.flags = LVFI_STRING;
  find.psz = text.c_str();
  return static_cast<int>(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
}

bool SelectOnlyRow(HWND list, const std::string& utf8) {
  const int row = RowOf(list, utf8);
  // Leaves before anything is cleared, so a missing name keeps the earlier selection.
  if (row < 0) return false;
  LVITEMW clear{};
  clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  // Index -1 addresses all rows at once; a zero state under this mask removes both selection and
  // focus.
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear));
  LVITEMW set{};
  set.state = set.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&set));
  return true;
}

std::string CellText(HWND list, int row, int column) {
  // Holds 511 characters and the terminator; longer text is cut.
  wchar_t text[512] = L"";
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = 512;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return Utf8Of(text);
}

RECT TreeItemRect(HWND tree, HTREEITEM item) {
  // The message takes the item in the rectangle's first bytes.
  RECT r{};
  static_assert(sizeof(HTREEITEM) <= sizeof(RECT));
  std::memcpy(&r, &item, sizeof item);
  SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
  return r;
}

std::set<std::string> ListNames(HWND list) {
  std::set<std::string> names;
  const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  // A set keeps equal names once, so its size can be below the row count.
  for (int i = 0; i < count; ++i) names.insert(CellText(list, i, 0));
  return names;
}

void PressWith(ManagerDriver& ui, HWND target, int modifier, WPARAM key) {
  const auto hold = [modifier](bool down) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[modifier] = down ? 0x80 : 0;
    // The generic code and the left key have separate entries, so both are set to agree whichever
    // one is asked for.
    if (modifier == VK_CONTROL) keys[VK_LCONTROL] = keys[modifier];
    if (modifier == VK_SHIFT) keys[VK_LSHIFT] = keys[modifier];
    if (modifier == VK_MENU) keys[VK_LMENU] = keys[modifier];
    SetKeyboardState(keys);
  };
  ui.Run([&] {
    hold(true);
    PressKey(target, key);
  });
  // Shared with the posted work, which may still run after the wait below has timed out and this
  // function has returned.
  auto taken = std::make_shared<std::atomic<bool>>(false);
  // Posted rather than run, so that the release queues behind the key; sent work would overtake it
  // and the key would arrive without its modifier.
  ui.Post([hold, taken] {
    hold(false);
    *taken = true;
  });
  WaitUntil([&] { return taken->load(); });
}

std::vector<uint8_t> RandomBytes(size_t size, unsigned seed) {
  // The standard fixes this generator's output, so a seed gives the same bytes everywhere. Each
  // draw keeps its low 8 bits: seed 5489 first draws 0xD091BB5C and stores 0x5C.
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

}  // namespace pictavo::testing
