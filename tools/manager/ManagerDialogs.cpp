/*
 * Builds the manager's modal dialogs on the shared frame and runs long work behind one of them.
 * Each dialog lays out its controls in Build and handles its buttons in Command; the input dialogs
 * write to the caller's variable only after the checks have passed, so a refusal or a cancel
 * leaves it as it was. ProgressDialog runs the work on a thread of its own, reads shared counters
 * on a timer and closes when the thread posts its end. The functions at the bottom show the
 * dialogs and turn the closing button into their result.
 */
#include "tools/manager/ManagerDialogs.h"

#include <commctrl.h>

#include <thread>

#include "authoring/CompressionNames.h"
#include "common/Error.h"
#include "authoring/PasswordText.h"
#include "storage/engine/crypto/PasswordRecord.h"
#include "storage/engine/crypto/SecureWipe.h"
#include "storage/files/Env.h"
#include "tools/manager/Feedback.h"
#include "tools/manager/SafetyDialogs.h"
#include "tools/manager/WideText.h"
#include "ui/DialogFrame.h"

namespace pictavo::manager {

namespace {

using dialogs::AddControl;
using dialogs::ControlText;

// The compressions offered, in the order of the list, strongest last within
// each method; each by its one name, as the list and the status bar show it.
constexpr uint8_t kOfferedTypes[] = {0, 1, 2, 5, 6, 3, 4, 7, 8, 9};

// A control of the shared frame made with the wide-character API, for texts
// that may hold names (the frame's own controls are 8-bit): placed, sized and
// given the dialog's font as AddControl does.
HWND AddWideControl(HWND dialog, const wchar_t* windowClass, const std::string& text, DWORD style, int id, int x,
                    int y, int width, int height, DWORD exStyle = 0) {
  HWND control = CreateWindowExW(exStyle, windowClass, Wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, x, y, width,
                                 height, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 dialogs::ModuleInstance(), nullptr);
  if (control == nullptr) return nullptr;
  // The font is asked of the top-level window, so the control matches the rest of the dialog.
  SendMessageW(control, WM_SETFONT, SendMessageW(GetAncestor(dialog, GA_ROOT), WM_GETFONT, 0, 0), FALSE);
  // The Tab key follows the stacking order from top to bottom, so putting each new control at the
  // bottom makes the tab order the order of creation.
  SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return control;
}

// A control's text in UTF-8.
std::string WideField(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  // One more than the length, for the null that GetWindowTextW writes. Its result leaves that null
  // out, so the resize trims it off.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return Utf8(text);
}

HWND AddLabel(HWND dialog, const std::string& text, int x, int y, int width) {
  // Lowered by 3 so that the text lines up with the field placed at the same y.
  return AddControl(dialog, "STATIC", text, SS_LEFT, -1, x, y + 3, width, 16);
}

// Passwords are kept in the code page of the storages the manager opens, as
// the plug-in is given them.
const CodePage& PasswordCodePage() { return Env::Default().NameCodePage(); }

HWND AddEdit(HWND dialog, int id, int x, int y, int width, bool secret) {
  // A secret field is made by the frame together with the code page, and PasswordField reads it
  // back with the same one.
  if (secret) return dialogs::AddPasswordField(dialog, "", PasswordCodePage(), id, x, y, width, 22);
  return AddControl(dialog, "EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL | (secret ? ES_PASSWORD : 0), id, x, y, width, 22,
                    WS_EX_CLIENTEDGE);
}

// An entry's place in the list is its index in kOfferedTypes, which SelectedCompression relies on,
// so the box must stay unsorted: type 5 stands at index 3. A selected type that is not offered
// leaves the box without a selection.
HWND AddCompressionBox(HWND dialog, int x, int y, int width, uint8_t selected) {
  // The height of a combo box includes its dropped-down list.
  HWND box = AddControl(dialog, "COMBOBOX", "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, kCompressionBox, x, y,
                        width, 240);
  for (size_t i = 0; i < std::size(kOfferedTypes); ++i) {
    SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(authoring::NameOfCompression(kOfferedTypes[i])));
    if (kOfferedTypes[i] == selected) SendMessageA(box, CB_SETCURSEL, i, 0);
  }
  return box;
}

uint8_t SelectedCompression(HWND dialog) {
  const LRESULT i = SendDlgItemMessageA(dialog, kCompressionBox, CB_GETCURSEL, 0, 0);
  // No selection is reported as -1 and becomes type 0.
  return i >= 0 && i < static_cast<LRESULT>(std::size(kOfferedTypes)) ? kOfferedTypes[i] : 0;
}

// right is the edge where Cancel ends: for 388, OK spans 218 to 298 and Cancel 308 to 388.
void AddButtons(HWND dialog, int right, int y) {
  AddControl(dialog, "BUTTON", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, right - 170, y, 80, 26);
  AddControl(dialog, "BUTTON", "Cancel", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL, right - 80, y, 80, 26);
}

std::string Field(HWND dialog, int id) { return ControlText(GetDlgItem(dialog, id)); }

// A password field's bytes; false when a character has no place in the code page.
bool PasswordField(HWND dialog, int id, std::string& password) {
  return dialogs::ReadPasswordField(GetDlgItem(dialog, id), PasswordCodePage(), password);
}

// Why a password field was refused, as a sentence.
std::string NotHeldText() {
  std::string text = authoring::PasswordNotHeld(PasswordCodePage()) + ".";
  text[0] = 'T';
  return text;
}

// Wipes the passwords read from the fields however Command returns.
struct WipeOnReturn {
  std::string& A;
  std::string& B;
  std::string* C = nullptr;
  WipeOnReturn(std::string& a, std::string& b) : A(a), B(b) {}
  WipeOnReturn(std::string& a, std::string& b, std::string& c) : A(a), B(b), C(&c) {}
  ~WipeOnReturn() {
    SecureWipe(A);
    SecureWipe(B);
    if (C) SecureWipe(*C);
  }
  WipeOnReturn(const WipeOnReturn&) = delete;
  WipeOnReturn& operator=(const WipeOnReturn&) = delete;
};

// Says what is wrong with a field and puts the caret there.
bool Refuse(HWND dialog, int id, const std::string& text) {
  MessageBoxA(dialog, text.c_str(), "Pictavo Manager", MB_OK | MB_ICONWARNING);
  SetFocus(GetDlgItem(dialog, id));
  return true;
}

// Asks for the password, reminder question, answer and default compression of a new storage.
class NewStorageDialog : public dialogs::ModalDialog {
public:
  explicit NewStorageDialog(NewStorageChoice& choice) : FChoice(choice) {}

protected:
  void Build(HWND d) override {
    dialogs::SetClientSize(d, 400, 230);
    AddLabel(d, "Password (empty for none):", 12, 12, 170);
    AddEdit(d, kPasswordField, 190, 12, 198, true);
    AddLabel(d, "Password again:", 12, 42, 170);
    AddEdit(d, kConfirmField, 190, 42, 198, true);
    AddLabel(d, "Question (reminder):", 12, 72, 170);
    AddEdit(d, kQuestionField, 190, 72, 198, false);
    AddLabel(d, "Answer:", 12, 102, 170);
    AddEdit(d, kAnswerField, 190, 102, 198, true);
    AddLabel(d, "Default compression:", 12, 140, 170);
    AddCompressionBox(d, 190, 140, 198, FChoice.Compression);
    AddButtons(d, 388, 192);
    dialogs::CenterOnScreen(d);
    SetFocus(GetDlgItem(d, kPasswordField));
  }

  bool Command(HWND d, int id, int code) override {
    // Everything but OK, Cancel included, is left to the frame.
    if (id != IDOK) return ModalDialog::Command(d, id, code);
    std::string password, confirm, answer;
    // Set up before the first field is read, so that each early return below wipes what was read
    // by then.
    WipeOnReturn wipe{password, confirm, answer};
    const std::string question = Field(d, kQuestionField);
    if (!PasswordField(d, kPasswordField, password)) return Refuse(d, kPasswordField, NotHeldText());
    // A repetition that the code page cannot hold cannot equal the password, which has just passed
    // that test, so it too is reported as a difference.
    if (!PasswordField(d, kConfirmField, confirm) || password != confirm)
      return Refuse(d, kConfirmField, "The two passwords differ.");
    if (!PasswordField(d, kAnswerField, answer)) return Refuse(d, kAnswerField, NotHeldText());
    // Measured after conversion, so the limit applies to the bytes in the code page.
    if (password.size() > kMaxPasswordLength)
      return Refuse(d, kPasswordField, "A password holds at most " + std::to_string(kMaxPasswordLength) + " characters.");
    if (question.size() > kMaxQuestionLength)
      return Refuse(d, kQuestionField, "A question holds at most " + std::to_string(kMaxQuestionLength) + " characters.");
    if (!question.empty() && password.empty()) return Refuse(d, kQuestionField, "A question needs a password.");
    // Copies, not moves or references: the locals are wiped on return, and the choice has to keep
    // its values.
    FChoice.Password = password;
    FChoice.Question = question;
    FChoice.Answer = answer;
    FChoice.Compression = SelectedCompression(d);
    Close(d, IDOK);
    return true;
  }

private:
  NewStorageChoice& FChoice;
};

// Asks for the compression and an optional password for files about to be added. The checks run in
// the same order as for a new storage, and two empty password fields agree.
class AddOptionsDialog : public dialogs::ModalDialog {
public:
  explicit AddOptionsDialog(AddChoice& choice) : FChoice(choice) {}

protected:
  void Build(HWND d) override {
    dialogs::SetClientSize(d, 400, 150);
    AddLabel(d, "Compression:", 12, 12, 170);
    AddCompressionBox(d, 190, 12, 198, FChoice.Compression);
    AddLabel(d, "Password of the files (optional):", 12, 46, 176);
    AddEdit(d, kPasswordField, 190, 46, 198, true);
    AddLabel(d, "Password again:", 12, 76, 170);
    AddEdit(d, kConfirmField, 190, 76, 198, true);
    AddButtons(d, 388, 114);
    dialogs::CenterOnScreen(d);
    // Starts at the compression, as the password may stay empty.
    SetFocus(GetDlgItem(d, kCompressionBox));
  }

  bool Command(HWND d, int id, int code) override {
    if (id != IDOK) return ModalDialog::Command(d, id, code);
    std::string password, confirm;
    WipeOnReturn wipe{password, confirm};
    if (!PasswordField(d, kPasswordField, password)) return Refuse(d, kPasswordField, NotHeldText());
    if (!PasswordField(d, kConfirmField, confirm) || password != confirm)
      return Refuse(d, kConfirmField, "The two passwords differ.");
    if (password.size() > kMaxPasswordLength)
      return Refuse(d, kPasswordField, "A password holds at most " + std::to_string(kMaxPasswordLength) + " characters.");
    FChoice.Password = password;
    FChoice.Compression = SelectedCompression(d);
    Close(d, IDOK);
    return true;
  }

private:
  AddChoice& FChoice;
};

// Asks for a folder name in a wide-character field, so that letters outside the 8-bit code page
// survive.
class FolderNameDialog : public dialogs::ModalDialog {
public:
  explicit FolderNameDialog(std::string& name) : FName(name) {}

protected:
  void Build(HWND d) override {
    dialogs::SetClientSize(d, 360, 90);
    AddLabel(d, "Name:", 12, 12, 60);
    AddWideControl(d, L"EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, kNameField, 80, 12, 268, 22, WS_EX_CLIENTEDGE);
    AddButtons(d, 348, 52);
    dialogs::CenterOnScreen(d);
    SetFocus(GetDlgItem(d, kNameField));
  }

  bool Command(HWND d, int id, int code) override {
    if (id != IDOK) return ModalDialog::Command(d, id, code);
    const std::string name = WideField(d, kNameField);
    // "." and ".." would name existing folders, while a name such as "a.b" passes. Searching the
    // UTF-8 bytes is sound, because these ASCII characters never occur inside a longer sequence.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/:*?\"<>|") != std::string::npos)
      return Refuse(d, kNameField, "A folder name cannot be empty or hold any of \\ / : * ? \" < > |.");
    FName = name;
    Close(d, IDOK);
    return true;
  }

private:
  std::string& FName;
};

// Messages from the worker to the progress dialog.
constexpr UINT kWorkDone = WM_APP + 1;
constexpr UINT_PTR kRefreshTimer = 1;

// Runs the work on a second thread while the dialog's thread keeps handling messages. The two
// share the progress counters and the Cancel flag; FFailure is written by the worker and read
// after the join.
class ProgressDialog : public dialogs::ModalDialog {
public:
  ProgressDialog(TaskProgress& progress, const std::function<void()>& work) : FProgress(progress), FWork(work) {}
  ~ProgressDialog() override {
    // Covers a dialog that ends without handling kWorkDone: destroying a std::thread that is still
    // joinable would end the process.
    if (FWorker.joinable()) FWorker.join();
  }

  std::exception_ptr Failure() const { return FFailure; }

protected:
  void Build(HWND d) override {
    dialogs::SetClientSize(d, 420, 110);
    AddWideControl(d, L"STATIC", "", SS_LEFT | SS_PATHELLIPSIS, kProgressText, 12, 12, 396, 18);
    AddControl(d, PROGRESS_CLASSA, "", 0, kProgressBar, 12, 36, 396, 20);
    // The range matches the thousandths that Refresh works out.
    SendDlgItemMessageA(d, kProgressBar, PBM_SETRANGE32, 0, 1000);
    AddControl(d, "STATIC", "", SS_LEFT, kProgressCount, 12, 77, 300, 18);
    AddControl(d, "BUTTON", "Cancel", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL, 328, 72, 80, 26);
    dialogs::CenterOnScreen(d);
    // The bar follows the shared counters; the worker itself only posts its end.
    SetTimer(d, kRefreshTimer, 100, nullptr);
    // Started last, so that the controls and the timer exist before the work can report its end.
    FWorker = std::thread([this, d] {
      try {
        FWork();
      } catch (...) {
        // An exception must not leave a thread's function, as that ends the process; it is kept
        // for RunWithProgress to raise.
        FFailure = std::current_exception();
      }
      // Posted, not sent: a sent message would hold the worker here until the dialog's thread had
      // handled it, and that thread waits for the worker in join.
      PostMessageA(d, kWorkDone, 0, 0);
    });
  }

  bool Command(HWND d, int id, int) override {
    if (id != IDCANCEL) return false;
    // The dialog stays until the work has stopped: the storage is the
    // worker's until then.
    FProgress.Cancel = true;
    EnableWindow(GetDlgItem(d, IDCANCEL), FALSE);
    SetDlgItemTextA(d, kProgressText, "Cancelling...");
    return true;
  }

  bool Message(HWND d, UINT message, WPARAM, LPARAM, INT_PTR& result) override {
    if (message == WM_TIMER) {
      Refresh(d);
      result = TRUE;
      return true;
    }
    if (message == kWorkDone) {
      KillTimer(d, kRefreshTimer);
      // Joined before closing, so that FFailure is complete when the caller looks at it. The post
      // is the worker's last step, so the wait is short.
      FWorker.join();
      Close(d, IDOK);
      result = TRUE;
      return true;
    }
    return false;
  }

private:
  void Refresh(HWND d) {
    const int64_t total = FProgress.Total, done = FProgress.Done;
    // In thousandths: 3 of 8 gives 375. An unknown total of 0 shows an empty bar, and a count
    // beyond the total stops at 1000.
    const int64_t position = total > 0 ? std::min<int64_t>(1000, done * 1000 / total) : 0;
    SendDlgItemMessageA(d, kProgressBar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    // After a cancel the text stays as it is, or the next tick would overwrite "Cancelling...".
    if (!FProgress.Cancel) SetDlgItemTextW(d, kProgressText, Wide(FProgress.Current()).c_str());
    SetDlgItemTextA(d, kProgressCount, ItemsLine(FProgress).c_str());
  }

  TaskProgress& FProgress;
  // A reference, so the function must outlive the dialog; RunWithProgress does not return before
  // the dialog has ended.
  const std::function<void()>& FWork;
  std::thread FWorker;
  std::exception_ptr FFailure;
};

// Shows lines of text in a read-only field and, if offered, a Repair button beside OK.
class FindingsDialog : public dialogs::ModalDialog {
public:
  FindingsDialog(const std::vector<std::string>& lines, bool offerRepair) : FLines(lines), FOfferRepair(offerRepair) {}

protected:
  void Build(HWND d) override {
    dialogs::SetClientSize(d, 560, 320);
    std::string text;
    // A multi-line edit control breaks lines at a carriage return and line feed together.
    for (const std::string& line : FLines) text += line + "\r\n";
    AddWideControl(d, L"EDIT", text,
                   WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, kFindingsText, 12,
                   12, 536, 260, WS_EX_CLIENTEDGE);
    if (FOfferRepair)
      AddControl(d, "BUTTON", "&Repair", WS_TABSTOP | BS_PUSHBUTTON, kRepairButton, 380, 284, 80, 26);
    AddControl(d, "BUTTON", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, 468, 284, 80, 26);
    dialogs::CenterOnScreen(d);
    // With the focus on OK, Enter closes the list without starting a repair.
    SetFocus(GetDlgItem(d, IDOK));
  }

  bool Command(HWND d, int id, int code) override {
    if (id == IDOK || (id == kRepairButton && FOfferRepair)) {
      // The button's id becomes the result of ShowModal, by which ShowFindings tells Repair from
      // OK.
      Close(d, id);
      return true;
    }
    return ModalDialog::Command(d, id, code);
  }

private:
  const std::vector<std::string>& FLines;
  bool FOfferRepair;
};

}  // namespace

bool AskNewStorage(HWND owner, NewStorageChoice& choice) {
  NewStorageDialog dialog(choice);
  return dialog.ShowModal(owner, kNewStorageCaption) == IDOK;
}

bool AskAddOptions(HWND owner, AddChoice& choice) {
  AddOptionsDialog dialog(choice);
  return dialog.ShowModal(owner, kAddOptionsCaption) == IDOK;
}

bool AskFolderName(HWND owner, std::string& name) {
  FolderNameDialog dialog(name);
  return dialog.ShowModal(owner, kNewFolderCaption) == IDOK;
}

// Blocks until the work has ended, while the owner's thread keeps serving the dialog. work runs on
// another thread, so it must not count on being on the caller's.
void RunWithProgress(HWND owner, const std::string& title, TaskProgress& progress,
                     const std::function<void()>& work) {
  ProgressDialog dialog(progress, work);
  // A finished run closes with IDOK, so 0 can only mean that the dialog did not run its course.
  if (dialog.ShowModal(owner, title) == 0) throw Exception("cannot show the progress window");
  // Raises the worker's exception again on the caller's thread with its type kept, as if work had
  // been called directly.
  if (dialog.Failure()) std::rethrow_exception(dialog.Failure());
}

// True only for Repair; OK and any other way of closing give false.
bool ShowFindings(HWND owner, const std::string& title, const std::vector<std::string>& lines, bool offerRepair) {
  FindingsDialog dialog(lines, offerRepair);
  return dialog.ShowModal(owner, title) == kRepairButton;
}

}  // namespace pictavo::manager
