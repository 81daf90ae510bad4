#include "ui/PasswordPrompt.h"

#include <windows.h>

#include <cctype>

#include "authoring/PasswordText.h"
#include "common/Error.h"
#include "storage/files/Env.h"
#include "storage/engine/crypto/SecureWipe.h"
#include "ui/DialogFrame.h"

namespace pictavo::dialogs {

namespace {

constexpr int kWidth = 320, kHeight = 98;
constexpr int kFieldId = 100, kPromptId = 101, kNoteId = 102;
// The note's room: two lines of the dialog's font.
constexpr int kNoteHeight = 28;

class PasswordDialog : public ModalDialog {
public:
  PasswordDialog(const std::string& caption, const std::string& prompt, const std::string& initial,
                 const std::string& note)
      : FCaption(caption), FPrompt(prompt), FNote(note), FText(initial) {}
  ~PasswordDialog() override { SecureWipe(FText); }
  PasswordDialog(const PasswordDialog&) = delete;
  PasswordDialog& operator=(const PasswordDialog&) = delete;

  // The text entered, once OK has closed the dialog.
  const std::string& Text() const { return FText; }

protected:
  void Build(HWND dialog) override {
    try {
      SetWindowTextA(dialog, FCaption.c_str());
      const int down = FNote.empty() ? 0 : kNoteHeight + 6;
      SetClientSize(dialog, kWidth, kHeight + down);
      CenterOnScreen(dialog);
      if (!FNote.empty()) AddControl(dialog, "STATIC", FNote, SS_LEFT | SS_NOPREFIX, kNoteId, 10, 12, 300, kNoteHeight);
      AddControl(dialog, "STATIC", FPrompt, SS_LEFT | SS_NOPREFIX, kPromptId, 10, 12 + down, 300, 13);
      // Masked: the prompt appears while others may watch the screen.
      HWND field = AddPasswordField(dialog, FText, Names(), kFieldId, 10, 30 + down, 300, 21);
      if (field == nullptr) throw Exception("no password field");
      AddControl(dialog, "BUTTON", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, 154, 64 + down, 75, 25);
      AddControl(dialog, "BUTTON", "Cancel", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL, 235, 64 + down, 75, 25);
      SendMessageA(dialog, DM_SETDEFID, IDOK, 0);
      SendMessageA(field, EM_SETSEL, 0, -1);
      SetFocus(field);
    } catch (...) {
      // A prompt that cannot be built completely is not shown: it is cancelled.
      Close(dialog, IDCANCEL);
    }
  }

  bool SetsOwnFocus() const override { return true; }

  bool Command(HWND dialog, int id, int code) override {
    if (id != IDOK) return ModalDialog::Command(dialog, id, code);
    try {
      // Read in place: a temporary would leave a copy of the password behind.
      HWND field = GetDlgItem(dialog, kFieldId);
      if (!ReadPasswordField(field, Names(), FText)) {
        // Refused, not mangled: the plug-in could never be given it.
        std::string text = authoring::PasswordNotHeld(Names()) + ".";
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        MessageBoxA(dialog, text.c_str(), FCaption.c_str(), MB_OK | MB_ICONWARNING);
        SetFocus(field);
        return true;
      }
      Close(dialog, IDOK);
    } catch (...) {
      Close(dialog, IDCANCEL);
    }
    return true;
  }

private:
  // Passwords are kept in the code page of the storages opened here.
  static const CodePage& Names() { return Env::Default().NameCodePage(); }

  std::string FCaption, FPrompt, FNote, FText;
};

}  // namespace

bool PromptForPassword(const std::string& caption, const std::string& prompt, std::string& password,
                       const std::string& note) {
  PasswordDialog dialog(caption, prompt, password, note);
  // The template's caption is replaced by the real one when the dialog starts.
  if (dialog.ShowModal(GetActiveWindow(), "Password") != IDOK) return false;
  password = dialog.Text();
  return true;
}

bool AskFilePassword(const std::string& fileName, std::string& password) {
  return PromptForPassword("Password for " + QuotedName(fileName), "Enter password: ", password);
}

TSingleFileSystem::TPasswordEvent FilePasswordEvent() {
  return [](TSingleFileSystem&, const std::string& fileName, std::string& password, bool& cancel) {
    cancel = !AskFilePassword(fileName, password);
  };
}

}  // namespace pictavo::dialogs
