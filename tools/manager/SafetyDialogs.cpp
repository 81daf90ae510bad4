/*
 * Asks whether a file on disk gives way to the stored one, and reports how an operation ended.
 * AskReplace runs a ReplaceDialog modally; the button pressed is turned into an answer, which is
 * kept in the dialog and read after it has closed. Whatever ends the question without a button
 * stands as Quit. ShowOutcome picks its window by the number of lines.
 */
#include "tools/manager/SafetyDialogs.h"

#include "tools/manager/Feedback.h"
#include "tools/manager/ManagerDialogs.h"
#include "tools/manager/ManagerWindow.h"
#include "tools/manager/WideText.h"
#include "ui/DialogFrame.h"

namespace pictavo::manager {

namespace {

constexpr int kWidth = 470, kHeight = 176;

// A static text in the dialog's font through the wide-character API: the
// names in it may be of any language.
HWND AddWideText(HWND dialog, const std::string& text, int id, int x, int y, int width, int height) {
  // SS_NOPREFIX shows an ampersand in a file name as it is instead of underlining the next letter.
  HWND control = CreateWindowExW(0, L"STATIC", Wide(text).c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, x, y,
                                 width, height, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 dialogs::ModuleInstance(), nullptr);
  // The font is asked of the root window above the given one, so the text matches even if its
  // parent is a child window.
  if (control != nullptr)
    SendMessageW(control, WM_SETFONT, SendMessageW(GetAncestor(dialog, GA_ROOT), WM_GETFONT, 0, 0), FALSE);
  return control;
}

std::string SizeAndTime(int64_t size, uint64_t time) {
  // A negative size stands for unknown; 0 is a real size and is shown as such.
  const std::string shownSize = size < 0 ? "size unknown" : Counted(size, "byte", "bytes");
  const std::string shownTime = LocalTime(time);
  return shownSize + ", " + (shownTime.empty() ? "date unknown" : "modified " + shownTime);
}

class ReplaceDialog : public dialogs::ModalDialog {
public:
  // Only a reference is kept, so the question must outlive the dialog.
  explicit ReplaceDialog(const ReplaceQuestion& question) : FQuestion(question) {}

protected:
  void Build(HWND d) override {
    dialogs::SetClientSize(d, kWidth, kHeight);
    // The file by its name on disk, in the folder it stands in.
    const std::filesystem::path folder = FQuestion.Target.parent_path();
    AddWideText(d, "\"" + PathText(FQuestion.Target.filename()) + "\" is in " + PathText(folder) + " already.",
                kReplaceText, 12, 12,
                kWidth - 24, 32);
    AddWideText(d, "Replace the file on disk:", -1, 12, 50, kWidth - 24, 16);
    AddWideText(d, SizeAndTime(FQuestion.HostSize, FQuestion.HostTime.value_or(0)), kOnDiskText, 32, 68, kWidth - 44,
                16);
    AddWideText(d, "with the one in the storage:", -1, 12, 92, kWidth - 24, 16);
    AddWideText(d, SizeAndTime(FQuestion.StoredSize, FQuestion.StoredTime), kInStorageText, 32, 110, kWidth - 44, 16);
    // Position follows the order of this table. Each button is 84 wide with a step of 90, so the
    // five start at 12, 102, 192, 282 and 372; the last ends at 456 within the width of 470. A
    // sixth would need a wider dialog.
    const struct {
      int Id;
      const char* Text;
    } buttons[] = {{kReplaceButton, "&Replace"},
                   {kSkipButton, "&Skip"},
                   {kReplaceAllButton, "Replace &All"},
                   {kSkipAllButton, "S&kip All"},
                   {IDCANCEL, "Cancel"}};
    int x = 12;
    for (const auto& b : buttons) {
      dialogs::AddControl(d, "BUTTON", b.Text, WS_TABSTOP | (b.Id == kReplaceButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                          b.Id, x, kHeight - 38, 84, 26);
      x += 90;
    }
    // Makes Enter stand for Replace, matching the button drawn as the default.
    SendMessageA(d, DM_SETDEFID, kReplaceButton, 0);
    dialogs::CenterOnScreen(d);
  }

  // The answer is stored before Close, since AskReplace reads it once the modal loop has ended.
  // Other ids go to the base class and leave the answer alone.
  bool Command(HWND d, int id, int code) override {
    switch (id) {
      case kReplaceButton: FAnswer = authoring::ReplaceAnswer::Replace; break;
      case kSkipButton: FAnswer = authoring::ReplaceAnswer::Keep; break;
      case kReplaceAllButton: FAnswer = authoring::ReplaceAnswer::ReplaceAll; break;
      case kSkipAllButton: FAnswer = authoring::ReplaceAnswer::KeepAll; break;
      case IDCANCEL: FAnswer = authoring::ReplaceAnswer::Quit; break;
      default: return ModalDialog::Command(d, id, code);
    }
    Close(d, id);
    return true;
  }

public:
  authoring::ReplaceAnswer Answer() const { return FAnswer; }

private:
  const ReplaceQuestion& FQuestion;
  // Starts as Quit, so that a close which passes none of the buttons cannot be read as leave to
  // overwrite.
  authoring::ReplaceAnswer FAnswer = authoring::ReplaceAnswer::Quit;
};

}  // namespace

authoring::ReplaceAnswer AskReplace(HWND owner, const ReplaceQuestion& question) {
  ReplaceDialog dialog(question);
  // A result of 0 matches none of the button ids, so it is taken as no answer given.
  if (dialog.ShowModal(owner, kReplaceCaption) == 0) return authoring::ReplaceAnswer::Quit;
  return dialog.Answer();
}

void ShowOutcome(HWND owner, const std::string& title, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  // The title is used only by the findings window; a single line appears under the application's
  // own title.
  if (lines.size() == 1)
    MessageBoxW(owner, Wide(lines[0]).c_str(), Wide(kAppTitle).c_str(), MB_OK | MB_ICONINFORMATION);
  else
    ShowFindings(owner, title, lines);
}

}  // namespace pictavo::manager
