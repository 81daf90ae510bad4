/*
 * Puts up a small modal window with a picture, a title, a version and a silver bar, and blocks the
 * caller until it closes. ShowAboutDialog makes the object on the stack and ShowModal runs it:
 * Build places the controls, then painting and clicks come back through DrawItem, Message and
 * Command. The silver is applied in two places, by PaintBar to the bar and by Message behind the
 * text on it, and the two must agree.
 */
#include "ui/AboutDialog.h"

#include <windows.h>

#include "ui/DialogFrame.h"
#include "ui/Pictures.h"

namespace pictavo::dialogs {

namespace {

constexpr int kWidth = 337, kHeight = 166;
constexpr int kBarHeight = 36;
constexpr int kBarTop = kHeight - kBarHeight;
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kSilver = RGB(192, 192, 192);
constexpr char kPublisher1[] = "Published by the Pictavo developers";
constexpr char kPublisher2[] = "Image storage viewer plug-in";

class AboutDialog : public ModalDialog {
public:
  // Keeps the pointers, not copies, so both strings must stay valid until ShowModal returns.
  // Neither may be null, since Build turns them into std::string.
  AboutDialog(const char* title, const char* description) : FTitle(title), FDescription(description) {}

protected:
  void Build(HWND dialog) override;
  bool Command(HWND dialog, int id, int code) override;
  bool DrawItem(const DRAWITEMSTRUCT& item) override;
  bool Message(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
  void PaintBar(HWND dialog);
  const char* FTitle;
  const char* FDescription;
  // A member because WM_SETFONT does not copy the font: it has to outlive the title control.
  FontHandle FTitleFont;
};

void AboutDialog::Build(HWND dialog) {
  SetClientSize(dialog, kWidth, kHeight);
  AddControl(dialog, "STATIC", "", SS_OWNERDRAW, ids::AboutPicture, 8, 8, 90, 84);
  HWND title = AddControl(dialog, "STATIC", FTitle, SS_LEFT | SS_NOPREFIX, ids::AboutTitle, 112, 24, 210, 24);
  AddControl(dialog, "STATIC", "Version 1.01", SS_LEFT, ids::AboutVersion, 112, 54, 210, 13);
  AddControl(dialog, "STATIC", kPublisher1, SS_LEFT, ids::AboutPublisher1, 8, kBarTop + 4, 240, 13);
  AddControl(dialog, "STATIC", FDescription, SS_LEFT, ids::AboutPublisher2, 8, kBarTop + 19, 240, 13);
  // 337 - 8 - 75 puts the button at x 254, so it ends at 329, 8 pixels short of the right edge.
  AddControl(dialog, "BUTTON", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, kWidth - 8 - 75, kBarTop + 5, 75, 25);
  SendMessageA(dialog, DM_SETDEFID, IDOK, 0);

  LOGFONTA font{};
  GetObjectA(DialogFont(dialog), sizeof(font), &font);
  font.lfHeight = -19;  // 19-pixel characters
  font.lfWidth = 0;
  font.lfWeight = FW_BOLD;
  FTitleFont.Reset(CreateFontIndirectA(&font));
  SendMessageA(title, WM_SETFONT, reinterpret_cast<WPARAM>(FTitleFont.Get()), FALSE);
  CenterOnScreen(dialog);
}

bool AboutDialog::Command(HWND dialog, int id, int code) {
  if (id != IDOK) return ModalDialog::Command(dialog, id, code);
  Close(dialog, IDOK);
  return true;
}

bool AboutDialog::DrawItem(const DRAWITEMSTRUCT& item) {
  if (item.CtlID != ids::AboutPicture) return false;
  DrawAboutPicture(item.hDC, item.rcItem);
  return true;
}

bool AboutDialog::Message(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
  switch (message) {
    case WM_CTLCOLORDLG:
      result = reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
      return true;
    case WM_CTLCOLORSTATIC: {
      // The publisher lines sit on the bar; everything else on white.
      int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
      bool onBar = id == ids::AboutPublisher1 || id == ids::AboutPublisher2;
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetBkColor(dc, onBar ? kSilver : kWhite);
      // The brush colour belongs to the device context, so it is set on the control's own one
      // before the stock brush is returned for the fill.
      SetDCBrushColor(dc, onBar ? kSilver : kWhite);
      result = reinterpret_cast<INT_PTR>(GetStockObject(DC_BRUSH));
      return true;
    }
    case WM_PAINT:
      PaintBar(dialog);
      result = TRUE;
      return true;
    default:
      return false;
  }
}

void AboutDialog::PaintBar(HWND dialog) {
  PAINTSTRUCT ps;
  // BeginPaint has the white background erased first, so the bar goes on top. It also validates
  // the area; without it WM_PAINT would keep coming.
  HDC dc = BeginPaint(dialog, &ps);
  RECT bar{0, kBarTop, kWidth, kHeight};
  SetDCBrushColor(dc, kSilver);
  FillRect(dc, &bar, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  EndPaint(dialog, &ps);
}

}  // namespace

void ShowAboutDialog() { ShowAboutDialog("Pictavo PlugIn", kPublisher2); }

void ShowAboutDialog(const char* title, const char* description) {
  AboutDialog dialog(title, description);
  dialog.ShowModal(GetActiveWindow(), "About");
}

}  // namespace pictavo::dialogs
