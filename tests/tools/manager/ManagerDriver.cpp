/*
 * Runs the manager window on a thread of its own and lets a test drive it from outside. The
 * constructor waits until that thread has created the window; from then on work reaches it as
 * window messages, either sent and waited for or posted. Progress is seen by polling, for finished
 * operations or for a dialog on the window's thread. The destructor posts a close and joins the
 * thread.
 */
#include "tests/tools/manager/ManagerDriver.h"

#include <objbase.h>
#include <shlobj.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <stdexcept>

namespace pictavo::testing {

namespace {

constexpr int kStepMs = 10;

struct Search {
  const std::string* Caption;
  HWND Found = nullptr;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<Search*>(lParam);
  char cls[32] = {}, text[512] = {};
  GetClassNameA(window, cls, sizeof cls);
  GetWindowTextA(window, text, sizeof text);
  // TRUE goes on to the next window and FALSE ends the enumeration; #32770 is the system's class
  // for dialogs, message boxes included.
  if (std::string(cls) != "#32770" || !IsWindowVisible(window) || *search->Caption != text) return TRUE;
  search->Found = window;
  return FALSE;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += kStepMs) {
    if (condition()) return true;
    Sleep(kStepMs);
  }
  // A last check after the final sleep, so that a condition met during it still counts; a timeout
  // of 0 checks once.
  return condition();
}

ManagerDriver::ManagerDriver() {
  std::promise<HWND> made;
  FThread = std::thread([this, &made] {
    // OLE is initialised per thread, so this belongs on the thread that owns the window.
    OleInitialize(nullptr);
    try {
      FWindow.Create();
      SetWindowPos(FWindow.Handle(), HWND_TOPMOST, 20, 20, 960, 600, SWP_SHOWWINDOW);
      made.set_value(FWindow.Handle());
    } catch (...) {
      made.set_exception(std::current_exception());
      OleUninitialize();
      return;
    }
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
      if (FWindow.TranslateKeys(message)) continue;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    OleUninitialize();
  });
  FHandle = made.get_future().get();
  FThreadId = GetWindowThreadProcessId(FHandle, nullptr);
}

ManagerDriver::~ManagerDriver() {
  if (IsWindow(FHandle)) PostMessageA(FHandle, WM_CLOSE, 0, 0);
  FThread.join();
}

void ManagerDriver::Run(const std::function<void()>& work) {
  // The call returns only after the window's thread has handled the message, so the pointer to the
  // caller's function stays valid throughout.
  SendMessageA(FHandle, manager::kInvokeMessage, 0, reinterpret_cast<LPARAM>(&work));
}

void ManagerDriver::Post(std::function<void()> work) {
  // The message carries only a pointer and may be handled after this call returns, so the function
  // is kept in FPosted.
  FPosted.push_back(std::move(work));
  PostMessageA(FHandle, manager::kInvokeMessage, 0, reinterpret_cast<LPARAM>(&FPosted.back()));
}

void ManagerDriver::Command(int id) { PostMessageA(FHandle, WM_COMMAND, static_cast<WPARAM>(id), 0); }

void ManagerDriver::WaitForOperations(int count) {
  if (!WaitUntil([&] { return FWindow.CompletedOperations() >= count; }))
    throw std::runtime_error("the manager did not end operation " + std::to_string(count));
}

void ManagerDriver::Drop(const std::vector<std::string>& paths) {
  std::string names;
  for (const std::string& p : paths) names += std::filesystem::absolute(p).string() + '\0';
  // Each name ends in a zero and one more ends the list: two names give name, 0, name, 0, 0.
  names += '\0';
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + names.size());
  auto* block = static_cast<DROPFILES*>(GlobalLock(memory));
  block->pFiles = sizeof(DROPFILES);
  block->pt = {100, 100};
  block->fNC = FALSE;
  block->fWide = FALSE;
  std::memcpy(reinterpret_cast<char*>(block) + sizeof(DROPFILES), names.data(), names.size());
  GlobalUnlock(memory);
  // The receiver owns the block from here (DragFinish frees it).
  PostMessageA(FHandle, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
}

HWND ManagerDriver::WaitForDialog(const std::string& caption) {
  HWND found = nullptr;
  WaitUntil([&] {
    Search search{&caption};
    EnumThreadWindows(FThreadId, MatchDialog, reinterpret_cast<LPARAM>(&search));
    found = search.Found;
    return found != nullptr;
  });
  return found;
}

std::string ManagerDriver::MessageText(HWND box) {
  char text[1024] = {};
  // The text of a message box is the static control with id 0xFFFF.
  GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
  return text;
}

}  // namespace pictavo::testing
