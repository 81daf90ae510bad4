// The frame shared by the dialogs of the plug-in and the storage manager: a
// modal Win32 dialog made from an empty in-memory template whose controls are
// placed in pixels of the client area, so that each form keeps the exact
// layout it was designed with (dialog-unit templates would move controls with
// the font). The one place that builds dialog templates.
#pragma once

#include <windows.h>

#include <string>

#include "storage/files/CodePage.h"

namespace pictavo::dialogs {

// The module the dialogs belong to (the plug-in library, the manager or a test
// program).
HINSTANCE ModuleInstance();

// A font handle that is deleted with its owner.
class FontHandle {
public:
  FontHandle() = default;
  explicit FontHandle(HFONT font) : FFont(font) {}
  ~FontHandle() { Reset(nullptr); }
  FontHandle(const FontHandle&) = delete;
  FontHandle& operator=(const FontHandle&) = delete;
  void Reset(HFONT font);
  HFONT Get() const { return FFont; }

private:
  HFONT FFont = nullptr;
};

// One modal dialog. Subclasses build their controls in Build (the dialog's
// WM_INITDIALOG) and answer the messages they care about; ShowModal returns
// the modal result given to Close, or 0 when the dialog could not be shown.
class ModalDialog {
public:
  virtual ~ModalDialog() = default;
  INT_PTR ShowModal(HWND owner, const std::string& designCaption);

protected:
  virtual void Build(HWND dialog) = 0;
  // True when Build sets the focus itself; otherwise the system gives it to
  // the first control in the tab order.
  virtual bool SetsOwnFocus() const { return false; }
  // A WM_COMMAND from a control; true when handled.
  virtual bool Command(HWND dialog, int id, int code);
  // WM_DRAWITEM of an owner-drawn control; true when drawn.
  virtual bool DrawItem(const DRAWITEMSTRUCT&) { return false; }
  // Any other message; true (with result set) when handled.
  virtual bool Message(HWND, UINT, WPARAM, LPARAM, INT_PTR&) { return false; }

  static void Close(HWND dialog, INT_PTR modalResult) { EndDialog(dialog, modalResult); }
  // The font the template asked for, which every control uses by default.
  static HFONT DialogFont(HWND dialog);

private:
  static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Dispatch(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
};

// Creates a child control at x,y (pixels of the parent's client area) in the
// dialog's font; each new control goes last in the tab order.
HWND AddControl(HWND parent, const char* windowClass, const std::string& text, DWORD style, int id, int x, int y,
                int width, int height, DWORD exStyle = 0);

// Sizes the window so that its client area is width x height pixels.
void SetClientSize(HWND window, int width, int height);
// Sets the outer height of the window, keeping its width.
void SetWindowHeight(HWND window, int height);
void CenterOnScreen(HWND window);

std::string ControlText(HWND control);
// The same into text itself, which a secret needs: no temporary copy is left.
void ReadControlText(HWND control, std::string& text);

// A masked field for a password: a Unicode control, so that every character
// typed reaches it whatever the ANSI code page. initial is a password's
// bytes in the code page page.
HWND AddPasswordField(HWND parent, const std::string& initial, const CodePage& page, int id, int x, int y, int width,
                      int height);
// The password in such a field as the bytes that key the cipher: in the code
// page, as the plug-in is given passwords (authoring/PasswordText.h). False,
// with password emptied, when a character typed has no place there. The
// copies made on the way are wiped.
bool ReadPasswordField(HWND control, const CodePage& page, std::string& password);

}  // namespace pictavo::dialogs
