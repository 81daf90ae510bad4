#include "tools/manager/UpdateFromFolder.h"

#include "authoring/StoredPaths.h"
#include "tools/manager/ManagerDialogs.h"
#include "tools/manager/ManagerWindow.h"
#include "tools/manager/StorageTasks.h"
#include "tools/manager/WideText.h"
#include "ui/DialogFrame.h"

namespace pictavo::manager {

namespace {

namespace fsys = std::filesystem;

class UpdateDialog : public dialogs::ModalDialog {
public:
  UpdateDialog(std::string question, bool& deleteMissing) : FQuestion(std::move(question)), FDelete(deleteMissing) {}

protected:
  void Build(HWND d) override {
    dialogs::SetClientSize(d, 440, 150);
    // The question names host and stored paths, which may hold any letter:
    // a Unicode control.
    HWND text = CreateWindowExW(0, L"STATIC", Wide(FQuestion).c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, 12, 12, 416,
                                64, d, nullptr, dialogs::ModuleInstance(), nullptr);
    SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(DialogFont(d)), FALSE);
    dialogs::AddControl(d, "BUTTON", "Also remove the files and folders that the folder no longer has",
                        WS_TABSTOP | BS_AUTOCHECKBOX, kRemoveMissingBox, 12, 80, 416, 20);
    dialogs::AddControl(d, "BUTTON", "Update", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, 258, 114, 80, 26);
    dialogs::AddControl(d, "BUTTON", "Cancel", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL, 348, 114, 80, 26);
    dialogs::CenterOnScreen(d);
  }

  bool Command(HWND d, int id, int code) override {
    if (id != IDOK) return ModalDialog::Command(d, id, code);
    FDelete = IsDlgButtonChecked(d, kRemoveMissingBox) == BST_CHECKED;
    Close(d, IDOK);
    return true;
  }

private:
  std::string FQuestion;
  bool& FDelete;
};

// The host folder's own name ("photos\" gives "photos").
fsys::path FolderName(const fsys::path& folder) {
  fsys::path path = folder;
  if (path.filename().empty() && path.has_parent_path()) path = path.parent_path();
  return path.filename();
}

}  // namespace

bool AskUpdate(HWND owner, const fsys::path& folder, const std::string& shownTarget, bool& deleteMissing) {
  deleteMissing = false;
  const std::string question = "Update \"" + shownTarget + "\" in the storage from " + PathText(folder) +
                               "?\r\n\r\nNew and changed files (another size or time) are stored again; unchanged "
                               "ones are left as they are.";
  UpdateDialog dialog(question, deleteMissing);
  return dialog.ShowModal(owner, kUpdateCaption) == IDOK;
}

void ManagerWindow::UpdateFromFolder(const fsys::path& folder) {
  if (Writable()) {
    const std::string target = EntryPath(*FStorage, FFolderNo);
    const std::string shown = PathText(FolderName(folder));
    const std::string where =
        target == "\\" ? shown : ShownName(FStorage->NameCodePage(), target.substr(1)) + "\\" + shown;
    bool deleteMissing = false;
    if (AskUpdate(FHandle, folder, where, deleteMissing)) {
      TaskProgress progress;
      UpdateOutcome outcome;
      if (!DropChoice.Password.empty()) Remember(DropChoice.Password);
      try {
        RunWithProgress(FHandle, "Updating", progress, [&] {
          outcome = manager::UpdateFolder(*FStorage, folder, target, deleteMissing, DropChoice.Compression,
                                          DropChoice.Password, progress);
        });
      } catch (const std::exception& e) {
        outcome.NotDone.push_back(Utf8(Wide(e.what())));
      }
      Refresh();
      std::vector<std::string> lines{UpdateSummaryText(outcome.Report)};
      if (!outcome.NotDone.empty()) {
        lines.push_back("");
        lines.push_back(std::to_string(outcome.NotDone.size()) +
                        (outcome.NotDone.size() == 1 ? " item" : " items") + " could not be done:");
        lines.insert(lines.end(), outcome.NotDone.begin(), outcome.NotDone.end());
      }
      ShowFindings(FHandle, kUpdateSummaryCaption, lines);
    }
  }
  ++FCompleted;
}

}  // namespace pictavo::manager
