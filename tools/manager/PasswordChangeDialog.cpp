// The password change dialog: whose password (the storage's, or the chosen
// file's own), the present password of a file when none remembered opens it,
// the new one twice or its removal, and the reminder question. The strength
// of the new password is shown as it is typed, in the words the tool uses.
#include <windows.h>
#include <commctrl.h>

#include "authoring/PasswordStrength.h"
#include "storage/engine/crypto/PasswordRecord.h"
#include "storage/engine/crypto/SecureWipe.h"
#include "tools/manager/ManagerVerbs.h"
#include "tools/manager/WideText.h"
#include "ui/DialogFrame.h"

namespace pictavo::manager {

namespace {

using dialogs::AddControl;

// The fields and lines that may hold names or any typed letter are Unicode
// controls of the 8-bit frame, in the dialog's font.
HWND AddWide(HWND dialog, const wchar_t* windowClass, const std::string& text, DWORD style, int id, int x, int y,
             int width, int height, DWORD exStyle = 0) {
  // Goes through the wide API although the dialog is an 8-bit window, so text that the ANSI code
  // page cannot express survives in the control. The id travels in the menu argument, which is
  // where Windows takes a child window's id from.
  HWND control = CreateWindowExW(exStyle, windowClass, Wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, x, y, width,
                                 height, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 dialogs::ModuleInstance(), nullptr);
  if (control == nullptr) return nullptr;
  // A new control starts with the system font, so it is given the one the dialog answers to
  // WM_GETFONT. No redraw is asked for.
  SendMessageW(control, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
  // Last in z-order, so that the tab order is the order of creation.
  SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return control;
}

HWND AddSecretField(HWND dialog, int id, int x, int y, int width) {
  // ES_PASSWORD masks the letters on screen only; FieldText still reads the real text, so whoever
  // calls that must wipe the result.
  return AddWide(dialog, L"EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, id, x, y, width, 22,
                 WS_EX_CLIENTEDGE);
}

void AddLabel(HWND dialog, const std::string& text, int x, int y, int width) {
  // The 3 pixels centre a 16-pixel label against a 22-pixel field placed at the same y: (22 - 16)
  // / 2 = 3.
  AddControl(dialog, "STATIC", text, SS_LEFT, -1, x, y + 3, width, 16);
}

// A field's text; wiped by its owner when it is a secret.
std::wstring FieldText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  // One more than the length leaves room for the terminating null that GetWindowTextW writes. It
  // returns the letters copied without the null, and the resize cuts to that: for "abc" the buffer
  // is 4, the answer 3. An empty field gives a buffer of 1 and an empty result.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

void Wipe(std::wstring& text) {
  // The size is in bytes, so 8 letters are 16 bytes. The wipe must come before clear(), after
  // which size() is 0 and nothing would be overwritten.
  SecureWipe(text.data(), text.size() * sizeof(wchar_t));
  text.clear();
}

bool Checked(HWND dialog, int id) { return SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// The first letter up, for a line of its own.
std::string Sentence(std::string text) {
  // Only ASCII a to z is changed; the bytes of a longer UTF-8 letter are above that range and stay
  // as they are.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// Build creates the controls, UpdateFields enables those that suit the choice made, and Accept
// checks the fields and fills the PasswordChange. The state lives in the controls themselves: each
// step reads the radio buttons and the box afresh.
class PasswordChangeDialog : public dialogs::ModalDialog {
public:
  // Both arguments are kept as references, so they must outlive the dialog. AskPasswordChange
  // meets this by running it modally within its own call.
  PasswordChangeDialog(const PasswordChangeSubject& subject, PasswordChange& change)
      : FSubject(subject), FChange(change) {}

protected:
  void Build(HWND d) override {
    dialogs::SetClientSize(d, 460, 368);
    AddLabel(d, "Password of:", 12, 12, 120);
    // WS_GROUP opens the radio group here. The file button below goes without it, so it belongs to
    // the same group and checking one clears the other.
    AddWide(d, L"BUTTON", "the storage " + Quoted(FSubject.StorageName), BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP,
            kStorageTargetButton, 140, 12, 308, 22);
    HWND file = AddWide(d, L"BUTTON",
                        FSubject.FileName.empty() ? std::string("a file (none chosen in the list)")
                                                  : "the file " + Quoted(FSubject.FileName) + " alone",
                        BS_AUTORADIOBUTTON, kFileTargetButton, 140, 36, 308, 22);
    EnableWindow(file, !FSubject.FileName.empty());
    // FileStartsChosen counts only when there is a file name; otherwise the disabled file button
    // would start out checked.
    const bool forFile = FSubject.FileStartsChosen && !FSubject.FileName.empty();
    SendMessageW(GetDlgItem(d, forFile ? kFileTargetButton : kStorageTargetButton), BM_SETCHECK, BST_CHECKED, 0);
    AddLabel(d, "Present password of the file:", 12, 70, 180);
    AddSecretField(d, kCurrentPasswordField, 200, 70, 248);
    AddControl(d, "BUTTON", "&Remove the password", BS_AUTOCHECKBOX | WS_TABSTOP, kRemovePasswordBox, 12, 104, 300, 22);
    AddLabel(d, "New password:", 12, 134, 180);
    AddSecretField(d, kNewPasswordField, 200, 134, 248);
    AddLabel(d, "New password again:", 12, 164, 180);
    AddSecretField(d, kNewPasswordAgainField, 200, 164, 248);
    AddWide(d, L"STATIC", "", SS_LEFT, kStrengthText, 12, 194, 436, 32);
    AddWide(d, L"STATIC", "", SS_LEFT, kStrengthWarning, 12, 226, 436, 32);
    AddLabel(d, "Question (reminder):", 12, 266, 180);
    AddWide(d, L"EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, kReminderQuestionField, 200, 266, 248, 22, WS_EX_CLIENTEDGE);
    AddLabel(d, "Answer:", 12, 294, 180);
    AddSecretField(d, kReminderAnswerField, 200, 294, 248);
    AddControl(d, "BUTTON", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, 278, 330, 80, 26);
    AddControl(d, "BUTTON", "Cancel", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL, 368, 330, 80, 26);
    dialogs::CenterOnScreen(d);
    // Needs every control to exist and the radio button to be set already. BM_SETCHECK sends no
    // BN_CLICKED, so the first enabling has to be asked for here.
    UpdateFields(d);
    SetFocus(GetDlgItem(d, kNewPasswordField));
  }

  bool SetsOwnFocus() const override { return true; }

  bool Command(HWND d, int id, int code) override {
    if ((id == kStorageTargetButton || id == kFileTargetButton || id == kRemovePasswordBox) && code == BN_CLICKED) {
      UpdateFields(d);
      return true;
    }
    if (id == kNewPasswordField && code == EN_CHANGE) {
      ShowStrength(d);
      return true;
    }
    // OK is the only button decided here; Cancel and the rest are left to the base class.
    if (id != IDOK) return ModalDialog::Command(d, id, code);
    return Accept(d);
  }

private:
  static std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

  bool ForFile(HWND d) const { return Checked(d, kFileTargetButton); }

  // The fields that apply to the choice made: a present password only for
  // a file with one that no remembered password opens; no new one and no
  // question when the password goes.
  void UpdateFields(HWND d) {
    const bool file = ForFile(d);
    const bool remove = Checked(d, kRemovePasswordBox);
    // Accept asks for the present password under this same condition. Change both together, or the
    // user could be refused over a field that is disabled.
    EnableWindow(GetDlgItem(d, kCurrentPasswordField), file && FSubject.FileHasPassword && !FSubject.FilePasswordKnown);
    EnableWindow(GetDlgItem(d, kRemovePasswordBox), file ? FSubject.FileHasPassword : FSubject.StorageHasPassword);
    // A tick must not outlast its box. With the box ticked for a storage that has a password,
    // choosing a file without one disables the box; the tick is then taken off and the update run
    // again. The second run reads the box as unticked, so the recursion goes one level deep at
    // most.
    if (!IsWindowEnabled(GetDlgItem(d, kRemovePasswordBox)) && remove) {
      SendDlgItemMessageW(d, kRemovePasswordBox, BM_SETCHECK, BST_UNCHECKED, 0);
      UpdateFields(d);
      return;
    }
    for (int id : {kNewPasswordField, kNewPasswordAgainField, kReminderQuestionField, kReminderAnswerField})
      EnableWindow(GetDlgItem(d, id), !remove);
    // The choice of target and the box both bear on the strength lines, so they are renewed here
    // as well as on typing.
    ShowStrength(d);
  }

  void ShowStrength(HWND d) {
    std::wstring typed = FieldText(d, kNewPasswordField);
    std::string line, warning;
    if (!typed.empty() && !Checked(d, kRemovePasswordBox)) {
      // The estimate is made on the bytes that would be stored. If the code page cannot hold the
      // text, the UTF-8 form stands in, so that typing still gets an answer; the refusal comes
      // later, in Secret.
      std::optional<std::string> bytes = StoredSecret(*FSubject.Names, typed);
      std::string text = bytes ? *bytes : Utf8(typed);
      const authoring::PasswordStrength s = authoring::EstimateNewPasswordStrength(
          text, ForFile(d) ? FSubject.FileName : FSubject.StorageName);
      // text is a copy of *bytes, so each needs a wipe of its own.
      SecureWipe(text);
      if (bytes) SecureWipe(*bytes);
      line = Sentence(authoring::PasswordStrengthText(s)) + ".";
      if (s.Weak) warning = std::string("Warning: ") + authoring::kWeakPasswordAdvice + ".";
    }
    Wipe(typed);
    // With nothing typed or removal ticked both strings are still empty, which clears what an
    // earlier call showed.
    SetDlgItemTextW(d, kStrengthText, Wide(line).c_str());
    SetDlgItemTextW(d, kStrengthWarning, Wide(warning).c_str());
  }

  // Says what is wrong with a field and puts the caret there.
  static bool Refuse(HWND d, int id, const std::string& text) {
    // The answer is true so that Accept can return it directly: the command counts as handled, and
    // as Close is not called the dialog stays open.
    MessageBoxW(d, Wide(text).c_str(), L"Pictavo Manager", MB_OK | MB_ICONWARNING);
    SetFocus(GetDlgItem(d, id));
    return true;
  }

  // A field as bytes of the code page; false (and the field refused) when
  // the code page cannot hold it.
  bool Secret(HWND d, int id, const char* what, std::string& out) {
    // The typed text is wiped before the result is looked at, so both ways out are covered. out is
    // set only on success.
    std::wstring typed = FieldText(d, id);
    std::optional<std::string> bytes = StoredSecret(*FSubject.Names, typed);
    Wipe(typed);
    if (!bytes) {
      Refuse(d, id, std::string("The ") + what + " has characters that the storage's code page (" +
                        std::to_string(FSubject.Names->Number()) + ") cannot hold.");
      return false;
    }
    out = std::move(*bytes);
    return true;
  }

  // Checks run in order and the first that fails ends the attempt. FChange is filled along the
  // way, so after a refusal followed by Cancel it may hold part of an answer; its content counts
  // only when AskPasswordChange returns true.
  bool Accept(HWND d) {
    PasswordChange& c = FChange;
    c.ForFile = ForFile(d);
    c.Remove = Checked(d, kRemovePasswordBox);
    const bool had = c.ForFile ? FSubject.FileHasPassword : FSubject.StorageHasPassword;
    if (c.ForFile && FSubject.FileHasPassword && !FSubject.FilePasswordKnown) {
      if (!Secret(d, kCurrentPasswordField, "password", c.CurrentPassword)) return true;
      if (!FSubject.FilePasswordFits(c.CurrentPassword))
        return Refuse(d, kCurrentPasswordField, "That is not the present password of " + Quoted(FSubject.FileName) + ".");
    }
    if (c.Remove) {
      if (!had) return Refuse(d, kRemovePasswordBox, "There is no password to remove.");
      c.Next = {};
      Close(d, IDOK);
      return true;
    }
    std::string again;
    if (!Secret(d, kNewPasswordField, "password", c.Next.Password) ||
        !Secret(d, kNewPasswordAgainField, "password", again))
      return true;
    const bool same = again == c.Next.Password;
    SecureWipe(again);
    // Tested before the comparison: an empty first field with "abc" in the second gets the request
    // to type a password, not the message that the two differ.
    if (c.Next.Password.empty())
      return Refuse(d, kNewPasswordField, "Type the new password, or tick \"Remove the password\".");
    if (!same) return Refuse(d, kNewPasswordAgainField, "The two passwords differ.");
    if (c.Next.Password.size() > kMaxPasswordLength)
      return Refuse(d, kNewPasswordField,
                    "A password holds at most " + std::to_string(kMaxPasswordLength) + " characters.");
    if (!Secret(d, kReminderQuestionField, "question", c.Next.Question) ||
        !Secret(d, kReminderAnswerField, "answer", c.Next.Answer))
      return true;
    if (c.Next.Question.size() > kMaxQuestionLength)
      return Refuse(d, kReminderQuestionField,
                    "A question holds at most " + std::to_string(kMaxQuestionLength) + " characters.");
    // Both empty means no reminder and passes. If just one is filled the caret goes to the empty
    // one: a question without an answer leads to the answer field.
    if (c.Next.Question.empty() != c.Next.Answer.empty())
      return Refuse(d, c.Next.Question.empty() ? kReminderQuestionField : kReminderAnswerField,
                    "A reminder needs both its question and its answer.");
    Close(d, IDOK);
    return true;
  }

  const PasswordChangeSubject& FSubject;
  PasswordChange& FChange;
};

}  // namespace

PasswordChange::~PasswordChange() {
  // Runs however the dialog ended, so secrets left by a refused attempt are wiped too. The
  // question, which is shown in clear while typed, is not among them.
  SecureWipe(CurrentPassword);
  SecureWipe(Next.Password);
  SecureWipe(Next.Answer);
}

// The intermediate UTF-8 copy is wiped here; typed and the returned bytes remain the caller's to
// wipe.
std::optional<std::string> StoredSecret(const CodePage& names, const std::wstring& typed) {
  std::string utf8 = Utf8(typed);
  std::optional<std::string> bytes = names.FromUtf8(utf8);
  SecureWipe(utf8);
  return bytes;
}

bool AskPasswordChange(HWND owner, const PasswordChangeSubject& subject, PasswordChange& change) {
  PasswordChangeDialog dialog(subject, change);
  // Accept passes IDOK to Close only after its checks have held, so true means that change is
  // complete.
  return dialog.ShowModal(owner, kChangePasswordCaption) == IDOK;
}

}  // namespace pictavo::manager
