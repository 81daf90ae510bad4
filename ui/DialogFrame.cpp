/*
 * Runs modal dialogs from a template built in memory and supplies the helpers that fill them with
 * controls. ShowModal passes the object's address to the system, Procedure stores it in the window
 * at WM_INITDIALOG, and from then on Dispatch turns messages into calls of the virtual methods
 * until Close ends the loop. The font named in the template is the one the control helpers fetch
 * back with WM_GETFONT. The password helpers work in UTF-16 and wipe their intermediate strings.
 */
#include "ui/DialogFrame.h"

#include "authoring/PasswordText.h"
#include "storage/engine/crypto/SecureWipe.h"

#include <vector>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace pictavo::dialogs {

namespace {

// Dialog templates are sequences of 16-bit words; this builds one with no
// controls, the given caption and the shell dialog font.
class TemplateWords {
public:
  void Word(WORD w) { FWords.push_back(w); }
  void DWord(DWORD d) {
    Word(LOWORD(d));
    Word(HIWORD(d));
  }
  // Appends the text as UTF-16 with its terminating zero, which the -1 length includes in n: "OK"
  // gives three words. If the conversion fails, a single zero word stands for an empty string, so
  // the fields after it keep their places.
  void Text(const std::string& text) {
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::vector<wchar_t> wide(n > 0 ? n : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), n);
    for (wchar_t c : wide) Word(static_cast<WORD>(c));
  }
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(FWords.data()); }

private:
  std::vector<WORD> FWords;
};

// DS_SETFONT announces the point size and face name after the caption; without it the system would
// not read them.
constexpr DWORD kDialogStyle = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;

// The vector's storage is DWORD-aligned as the template requires, since the
// allocator aligns to at least 8 bytes.
TemplateWords EmptyTemplate(const std::string& caption) {
  // The system reads these fields by position, so their order and widths are fixed.
  TemplateWords t;
  t.DWord(kDialogStyle);
  t.DWord(0);  // extended style
  t.Word(0);   // no controls
  for (int i = 0; i < 4; ++i) t.Word(0);  // x, y, cx, cy: sized in pixels later
  t.Word(0);  // no menu
  t.Word(0);  // standard dialog class
  t.Text(caption);
  t.Word(8);  // point size
  t.Text("MS Shell Dlg");
  return t;
}

}  // namespace

// An HINSTANCE is the module's load address, which is where __ImageBase lies. In a DLL this gives
// the DLL itself, not the host's executable.
HINSTANCE ModuleInstance() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

// Takes ownership of font and deletes the one held before, which no control may still be using.
// Passing the held handle again would keep a deleted one.
void FontHandle::Reset(HFONT font) {
  if (FFont) DeleteObject(FFont);
  FFont = font;
}

INT_PTR ModalDialog::ShowModal(HWND owner, const std::string& designCaption) {
  TemplateWords words = EmptyTemplate(designCaption);
  INT_PTR result = DialogBoxIndirectParamW(ModuleInstance(), words.Get(), owner, &ModalDialog::Procedure,
                                           reinterpret_cast<LPARAM>(this));
  // The system reports failure as -1; it becomes 0, so callers need not test for negative results.
  return result < 0 ? 0 : result;
}

bool ModalDialog::Command(HWND dialog, int id, int) {
  if (id != IDCANCEL) return false;
  // Escape and the close box arrive as IDCANCEL: the Cancel result.
  Close(dialog, IDCANCEL);
  return true;
}

HFONT ModalDialog::DialogFont(HWND dialog) {
  return reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
}

INT_PTR CALLBACK ModalDialog::Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Stored before the dispatch below, so Build already runs on the right object. Messages that
  // arrive earlier find null and get default handling.
  if (message == WM_INITDIALOG) SetWindowLongPtrA(dialog, DWLP_USER, lParam);
  auto* self = reinterpret_cast<ModalDialog*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (self == nullptr) return FALSE;
  // No exception may cross the system's dialog code.
  try {
    return self->Dispatch(dialog, message, wParam, lParam);
  } catch (...) {
    // An exception in Build ends here too and leaves the dialog open with the controls made so
    // far; a form that must be complete has to catch it and call Close itself.
    return FALSE;
  }
}

INT_PTR ModalDialog::Dispatch(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = FALSE;
  switch (message) {
    case WM_INITDIALOG:
      Build(dialog);
      // TRUE lets the system set the focus; FALSE keeps the focus Build has set.
      return SetsOwnFocus() ? FALSE : TRUE;
    case WM_COMMAND:
      return Command(dialog, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_DRAWITEM:
      return DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)) ? TRUE : FALSE;
    default:
      // The result goes back directly, which is how the WM_CTLCOLOR messages expect their brush.
      return Message(dialog, message, wParam, lParam, result) ? result : FALSE;
  }
}

HWND AddControl(HWND parent, const char* windowClass, const std::string& text, DWORD style, int id, int x, int y,
                int width, int height, DWORD exStyle) {
  HWND control = CreateWindowExA(exStyle, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, width,
                                 height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 ModuleInstance(), nullptr);
  if (control == nullptr) return nullptr;
  // GA_ROOT climbs the chain of parents, so a control inside a nested panel still gets the
  // dialog's font.
  HWND dialog = GetAncestor(parent, GA_ROOT);
  SendMessageA(control, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
  // Creation order would put the control first in z-order on some systems;
  // the last place keeps the tab order the order of creation.
  SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return control;
}

void SetClientSize(HWND window, int width, int height) {
  RECT r{0, 0, width, height};
  // Grows the client rectangle by the frame, so left and top turn negative. With a frame of 3 and
  // a caption of 22, 337 x 166 becomes -3, -25, 340, 169, an outer size of 343 x 194.
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE)));
  SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetWindowHeight(HWND window, int height) {
  RECT r;
  GetWindowRect(window, &r);
  SetWindowPos(window, nullptr, 0, 0, r.right - r.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Uses the current outer size and the primary screen, so call it after the size is final. A width
// of 343 on a screen of 1920 gives x = 788.
void CenterOnScreen(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  int width = r.right - r.left, height = r.bottom - r.top;
  int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::string ControlText(HWND control) {
  std::string text;
  ReadControlText(control, text);
  return text;
}

void ReadControlText(HWND control, std::string& text) {
  text.clear();
  int length = GetWindowTextLengthA(control);
  if (length <= 0) return;
  // One extra place for the terminator that GetWindowTextA writes; the resize below drops it,
  // along with any excess, as the reported length may be more than the text.
  text.assign(static_cast<size_t>(length) + 1, '\0');
  int got = GetWindowTextA(control, text.data(), length + 1);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
}

namespace {
template <typename Text>
void WipeText(Text& text) {
  // Counts bytes, not characters, and covers the current size alone, so wipe before shortening or
  // clearing a string.
  if (!text.empty()) SecureWipe(text.data(), text.size() * sizeof(text[0]));
}
}  // namespace

HWND AddPasswordField(HWND parent, const std::string& initial, const CodePage& page, int id, int x, int y, int width,
                      int height) {
  // Bytes that the code page cannot convert make the field start empty instead of failing.
  std::u16string shown = page.ToUtf16(initial).value_or(std::u16string());
  std::wstring text(shown.begin(), shown.end());
  WipeText(shown);
  HWND control = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", text.c_str(),
                                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, x, y, width,
                                 height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ModuleInstance(),
                                 nullptr);
  // Wiped before the null check, so a failed creation takes the same path.
  WipeText(text);
  if (control == nullptr) return nullptr;
  HWND dialog = GetAncestor(parent, GA_ROOT);
  SendMessageW(control, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
  SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return control;
}

bool ReadPasswordField(HWND control, const CodePage& page, std::string& password) {
  // Emptied first, so no early return leaves the old password in place. An empty field counts as
  // success with an empty password.
  SecureWipe(password);
  password.clear();
  const int length = GetWindowTextLengthW(control);
  if (length <= 0) return true;
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(control, text.data(), length + 1);
  // Takes just the characters actually read, without the terminator; a failed read gives an empty
  // string.
  std::u16string typed(text.begin(), text.begin() + (got > 0 ? got : 0));
  WipeText(text);
  std::optional<std::string> bytes = authoring::TryPasswordBytes(typed, page);
  // Comes before the test of bytes, so a refused password is wiped as well as an accepted one.
  WipeText(typed);
  if (!bytes) return false;
  password.swap(*bytes);
  SecureWipe(*bytes);
  return true;
}

}  // namespace pictavo::dialogs
