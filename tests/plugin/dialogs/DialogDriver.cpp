/*
 * Lets a test act as the user of a modal dialog: the calling thread is blocked in the dialog's
 * loop while a second thread polls for the window, works on it through window messages and makes
 * sure it closes. Sent messages return after the dialog's thread has handled them, but posted ones
 * return at once, so a posted key has to be followed by one of the waiting helpers. The window
 * counter keeps its total in one global shared by all counters, so only one should be alive at a
 * time.
 */
#include "tests/plugin/dialogs/DialogDriver.h"

#include <atomic>
#include <thread>

namespace pictavo::testing {

namespace {

// The search gives up after 15000 / 20 = 750 tries; only the sleeps are counted, so the real time
// is a little longer.
constexpr int kWaitMs = 15000;
constexpr int kStepMs = 20;

struct Search {
  const std::string* Caption;
  HWND Found = nullptr;
};

// "#32770" is the window class Windows gives its dialogs. Returning TRUE moves on to the thread's
// next window, FALSE ends the enumeration with the match stored.
BOOL CALLBACK MatchDialog(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<Search*>(lParam);
  char cls[32] = {};
  GetClassNameA(window, cls, sizeof(cls));
  if (std::string(cls) != "#32770" || !IsWindowVisible(window) || TextOf(window) != *search->Caption) return TRUE;
  search->Found = window;
  return FALSE;
}

HWND WaitForDialog(DWORD thread, const std::string& caption) {
  for (int waited = 0; waited < kWaitMs; waited += kStepMs) {
    Search search{&caption};
    EnumThreadWindows(thread, MatchDialog, reinterpret_cast<LPARAM>(&search));
    if (search.Found) return search.Found;
    Sleep(kStepMs);
  }
  return nullptr;
}

// A hook procedure gets no user data, so the count cannot live in the counter object.
std::atomic<int> gCreated{0};

LRESULT CALLBACK CountCreation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) ++gCreated;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

void RunWithDialog(const std::string& caption, const std::function<void()>& open,
                   const std::function<void(HWND dialog)>& drive, bool* found) {
  // Taken before the driver starts; asked for inside the lambda, it would be the driver's own id
  // and the search would find nothing.
  DWORD self = GetCurrentThreadId();
  std::thread driver([&] {
    HWND dialog = WaitForDialog(self, caption);
    if (found) *found = dialog != nullptr;
    if (dialog == nullptr) return;
    drive(dialog);
    // Gives a dialog that is already closing about three seconds, then cancels it, so that open
    // can return even when drive stopped early.
    if (IsWindow(dialog) && !WaitUntilGone(dialog)) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  open();
  // The lambda uses this function's arguments by reference, so it must end first. When no dialog
  // appears, this waits until the search has timed out.
  driver.join();
}

Box BoxOf(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  // The rectangle is converted as two points: a control at screen (110, 130) in a parent whose
  // client area starts at (100, 100) gets X 10, Y 30.
  MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

SIZE ClientSize(HWND window) {
  RECT r;
  GetClientRect(window, &r);
  return {r.right, r.bottom};
}

std::string TextOf(HWND window) {
  char text[1024] = {};
  GetWindowTextA(window, text, sizeof(text));
  return text;
}

void Type(HWND edit, const std::string& text) {
  SendMessageA(edit, EM_SETSEL, 0, -1);
  // Selecting everything lets the first character replace the old text; with no characters to
  // send, a Backspace has to delete the selection.
  if (text.empty()) SendMessageA(edit, WM_CHAR, VK_BACK, 1);
  // The cast keeps characters above 0x7F from being sign-extended into a huge wParam.
  for (char c : text) SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 1);
}

void Click(HWND button) { SendMessageA(button, BM_CLICK, 0, 0); }

void PressKey(HWND control, WPARAM virtualKey) {
  // Posted, because the modal loop translates Enter and Escape only for messages it takes from its
  // queue; a sent key would go straight to the control.
  PostMessageA(control, WM_KEYDOWN, virtualKey, 1);
  PostMessageA(control, WM_KEYUP, virtualKey, 0xC0000001);
}

void PressAlt(HWND dialog, char letter) {
  // Bit 29 of the key data says the Alt key is down.
  PostMessageA(dialog, WM_SYSCHAR, static_cast<WPARAM>(letter), 0x20000001);
}

HWND FocusOf(HWND dialog) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  // GetFocus would answer for the driver thread only, so the dialog's thread is queried instead.
  GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
  return info.hwndFocus;
}

HWND WaitForFocus(HWND dialog, HWND expected) {
  for (int waited = 0; waited < 3000 && FocusOf(dialog) != expected; waited += kStepMs) Sleep(kStepMs);
  return FocusOf(dialog);
}

bool WaitUntilGone(HWND window) {
  for (int waited = 0; waited < 3000; waited += kStepMs) {
    if (!IsWindow(window)) return true;
    Sleep(kStepMs);
  }
  return !IsWindow(window);
}

void SettlePainting(HWND dialog) {
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
  // A message round trip: the dialog's thread has worked through what came before.
  SendMessageA(dialog, WM_NULL, 0, 0);
  Sleep(100);
}

COLORREF PixelAt(HWND window, int x, int y) {
  HDC dc = GetDC(window);
  COLORREF colour = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return colour;
}

ActiveWindow::ActiveWindow() {
  FWindow = CreateWindowExA(0, "STATIC", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                            nullptr, GetModuleHandleA(nullptr), nullptr);
  SetForegroundWindow(FWindow);
  SetActiveWindow(FWindow);
}

ActiveWindow::~ActiveWindow() { DestroyWindow(FWindow); }

WindowCreationCounter::WindowCreationCounter() {
  gCreated = 0;
  // Limited to the calling thread, so windows made elsewhere are not counted; a hook procedure in
  // the same process needs no module handle.
  FHook = SetWindowsHookExA(WH_CBT, CountCreation, nullptr, GetCurrentThreadId());
}

WindowCreationCounter::~WindowCreationCounter() { UnhookWindowsHookEx(FHook); }

int WindowCreationCounter::Count() const { return gCreated; }

}  // namespace pictavo::testing
