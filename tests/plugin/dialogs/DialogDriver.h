// Drives a modal dialog from a second thread: the thread under test opens the
// dialog and sits in its modal loop while the driver finds it, reads its
// controls and presses its keys and buttons, as a user would.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace pictavo::testing {

// Runs open on this thread and drive on a second thread with the dialog that
// open shows (the first visible dialog of this thread with that caption).
// Whatever drive leaves open is cancelled; found tells whether a dialog came.
void RunWithDialog(const std::string& caption, const std::function<void()>& open,
                   const std::function<void(HWND dialog)>& drive, bool* found = nullptr);

// A control's rectangle in its parent's client coordinates.
struct Box {
  int X, Y, Width, Height;
  bool operator==(const Box&) const = default;
};
Box BoxOf(HWND control);
SIZE ClientSize(HWND window);
std::string TextOf(HWND window);

// Replaces an edit field's text by typing the characters into it.
void Type(HWND edit, const std::string& text);
// Clicks a button and waits until its owner has handled the click.
void Click(HWND button);
// Posts a key press to the control, through the dialog's keyboard handling.
void PressKey(HWND control, WPARAM virtualKey);
// Posts Alt+letter, as the dialog's accelerators receive it.
void PressAlt(HWND dialog, char letter);
// The window that has the keyboard focus in the dialog's thread.
HWND FocusOf(HWND dialog);
// Waits (a few seconds at most) until expected has the focus, since posted
// keys are handled after the driver's own calls; returns the focus then.
HWND WaitForFocus(HWND dialog, HWND expected);
// Waits until the window has gone (the dialog closed), up to a few seconds.
bool WaitUntilGone(HWND window);
// Waits until the dialog has painted everything that is pending.
void SettlePainting(HWND dialog);
COLORREF PixelAt(HWND window, int x, int y);

// A visible top-level window of this thread made the active one, so that the
// dialogs find it as their owner. Destroyed with the object.
class ActiveWindow {
public:
  ActiveWindow();
  ~ActiveWindow();
  ActiveWindow(const ActiveWindow&) = delete;
  ActiveWindow& operator=(const ActiveWindow&) = delete;
  HWND Get() const { return FWindow; }

private:
  HWND FWindow = nullptr;
};

// Counts the windows this thread creates while the counter lives.
class WindowCreationCounter {
public:
  WindowCreationCounter();
  ~WindowCreationCounter();
  WindowCreationCounter(const WindowCreationCounter&) = delete;
  WindowCreationCounter& operator=(const WindowCreationCounter&) = delete;
  int Count() const;

private:
  HHOOK FHook = nullptr;
};

}  // namespace pictavo::testing
