// The Windows password prompt: a modal text-input dialog built in code (an
// empty in-memory dialog template whose controls are created in pixels when
// the dialog starts), owned by the window that is active when it is asked.
#include <windows.h>

#include <string>
#include <vector>

#include "storage/filesystem/PasswordPrompt.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace pictavo {

namespace {

constexpr int kWidth = 320, kHeight = 98;
constexpr int kFieldId = 100, kPromptId = 101;

// What the dialog shows, and the text entered once OK has been pressed.
struct PromptState {
  std::string Caption;
  std::string Prompt;
  std::string Text;
};

// Erases a text before its memory goes back to the heap.
void Wipe(std::string& text) {
  SecureZeroMemory(text.data(), text.size());
  text.clear();
}

std::vector<WORD> EmptyTemplate() {
  std::vector<WORD> t;
  auto dword = [&t](DWORD d) {
    t.push_back(LOWORD(d));
    t.push_back(HIWORD(d));
  };
  dword(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  dword(0);  // extended style
  t.insert(t.end(), {0, 0, 0, 0, 0, 0, 0});  // no controls; x, y, cx, cy; no menu; standard class
  for (const char* c = "Password"; *c; ++c) t.push_back(static_cast<WORD>(*c));
  t.push_back(0);
  t.push_back(8);  // point size
  for (const char* c = "MS Shell Dlg"; *c; ++c) t.push_back(static_cast<WORD>(*c));
  t.push_back(0);
  return t;
}

HWND AddControl(HWND dialog, const char* cls, const char* text, DWORD style, int id, int x, int y, int w, int h,
                DWORD exStyle = 0) {
  HWND control = CreateWindowExA(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, dialog,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 reinterpret_cast<HINSTANCE>(&__ImageBase), nullptr);
  SendMessageA(control, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
  SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return control;
}

void PlaceDialog(HWND dialog) {
  RECT r{0, 0, kWidth, kHeight};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrA(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrA(dialog, GWL_EXSTYLE)));
  int width = r.right - r.left, height = r.bottom - r.top;
  SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Build(HWND dialog, const PromptState& state) {
  SetWindowTextA(dialog, state.Caption.c_str());
  PlaceDialog(dialog);
  AddControl(dialog, "STATIC", state.Prompt.c_str(), SS_LEFT | SS_NOPREFIX, kPromptId, 10, 12, 300, 13);
  // Masked: the prompt appears while others may watch the screen.
  HWND field = AddControl(dialog, "EDIT", state.Text.c_str(), WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, kFieldId,
                          10, 30, 300, 21, WS_EX_CLIENTEDGE);
  AddControl(dialog, "BUTTON", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, 154, 64, 75, 25);
  AddControl(dialog, "BUTTON", "Cancel", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL, 235, 64, 75, 25);
  SendMessageA(dialog, DM_SETDEFID, IDOK, 0);
  SendMessageA(field, EM_SETSEL, 0, -1);
  SetFocus(field);
}

std::string FieldText(HWND field) {
  int length = GetWindowTextLengthA(field);
  std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
  int got = GetWindowTextA(field, text.data(), static_cast<int>(text.size()));
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

INT_PTR CALLBACK PromptProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) SetWindowLongPtrA(dialog, DWLP_USER, lParam);
  auto* state = reinterpret_cast<PromptState*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (state == nullptr) return FALSE;
  try {
    if (message == WM_INITDIALOG) {
      Build(dialog, *state);
      return FALSE;  // the focus is set already
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
      if (LOWORD(wParam) == IDOK) state->Text = FieldText(GetDlgItem(dialog, kFieldId));
      EndDialog(dialog, LOWORD(wParam));
      return TRUE;
    }
  } catch (...) {
    // Nothing may cross the system's dialog code; a failure cancels.
    EndDialog(dialog, IDCANCEL);
  }
  return FALSE;
}

}  // namespace

bool PromptForPassword(const std::string& caption, const std::string& prompt, std::string& password) {
  PromptState state{caption, prompt, password};
  std::vector<WORD> words = EmptyTemplate();
  INT_PTR result = DialogBoxIndirectParamA(reinterpret_cast<HINSTANCE>(&__ImageBase),
                                           reinterpret_cast<const DLGTEMPLATE*>(words.data()), GetActiveWindow(),
                                           PromptProcedure, reinterpret_cast<LPARAM>(&state));
  bool confirmed = result == IDOK;
  if (confirmed) password = state.Text;
  Wipe(state.Text);
  return confirmed;
}

}  // namespace pictavo
