// Runs the manager's main window on a thread of its own, with the message
// loop of the program, so that a test can drive it as a user would: post
// commands and keys, drop files, answer its dialogs, and wait for conditions.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/manager/ManagerWindow.h"

namespace pictavo::testing {

class ManagerDriver {
public:
  // The window with settings of its own (a registry key no other window
  // uses, removed again when the window has gone), at 960 x 600 pixels.
  ManagerDriver();
  // The window with the settings under that key of HKEY_CURRENT_USER, which
  // stay; shown where those settings put it.
  explicit ManagerDriver(const std::wstring& settingsKey);
  ~ManagerDriver();
  ManagerDriver(const ManagerDriver&) = delete;
  ManagerDriver& operator=(const ManagerDriver&) = delete;

  manager::ManagerWindow& Window() { return FWindow; }
  HWND Handle() const { return FHandle; }

  // Runs work on the window's thread and returns when it has (through any
  // modal loop it opens on the way).
  void Run(const std::function<void()>& work);
  // Starts work on the window's thread and returns at once: for work that
  // opens a dialog the test must answer.
  void Post(std::function<void()> work);
  // Posts a menu or accelerator command.
  void Command(int id);
  // Waits until the window has ended `count` operations in all.
  void WaitForOperations(int count);
  // Drops host files or folders on the window as the desktop does: a real
  // DROPFILES block of UTF-16 names in a movable global memory object.
  void Drop(const std::vector<std::filesystem::path>& paths);

  // A visible dialog of the window's thread with that caption (UTF-8; a
  // message box included), waiting for it to come; null after a generous
  // timeout.
  HWND WaitForDialog(const std::string& caption);
  // The same without waiting: null when there is none now.
  HWND FindDialog(const std::string& caption) const;
  // The text of a message box, in UTF-8.
  static std::string MessageText(HWND box);
  // Waits for a message box with that caption (the manager's own when none
  // is named), presses its OK and gives its text; "" when none came.
  std::string ConfirmMessage(const std::string& caption = manager::kAppTitle);

private:
  manager::ManagerWindow FWindow;
  HWND FHandle = nullptr;
  DWORD FThreadId = 0;
  std::list<std::function<void()>> FPosted;  // kept until the window ends
  std::thread FThread;
  std::wstring FThrowawayKey;  // removed in the destructor

  ManagerDriver(const std::wstring& settingsKey, bool place);
};

// A registry key under HKEY_CURRENT_USER that no other window of any test
// uses; the caller removes it (RemoveSettings).
std::wstring UniqueSettingsKey();
void RemoveSettings(const std::wstring& key);

// Waits for a condition, polling, up to a generous timeout; its last value.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 60000);

// A window's or a control's text, read through the wide-character API, in
// UTF-8.
std::string WindowText(HWND window);
std::string Utf8Of(const std::wstring& text);
std::wstring WideOf(const std::string& utf8);

// The list's row whose name (its first column; folders show as [name]) is
// utf8; -1 when there is none.
int RowOf(HWND list, const std::string& utf8);
// Chooses that row, and only it, as a click would; false when there is none.
bool SelectOnlyRow(HWND list, const std::string& utf8);
// The text of a list's cell, in UTF-8.
std::string CellText(HWND list, int row, int column);
// Where a tree item's text lies in the tree's client area.
RECT TreeItemRect(HWND tree, HTREEITEM item);
// The names of the list's rows.
std::set<std::string> ListNames(HWND list);

// Presses a key with a modifier (VK_CONTROL, VK_SHIFT, VK_MENU) held, as the
// keyboard would, and returns once the window's thread has taken it. The
// window's thread reads the modifier from its key state: the state is set
// there in the same step that posts the key (posted messages come before
// the display's input, whose arrival would set it back to the real
// keyboard's) and released once the key has been taken.
void PressWith(ManagerDriver& ui, HWND target, int modifier, WPARAM key);

// size bytes of a fixed pseudo-random sequence: content that does not
// compress.
std::vector<uint8_t> RandomBytes(size_t size, unsigned seed);

}  // namespace pictavo::testing
