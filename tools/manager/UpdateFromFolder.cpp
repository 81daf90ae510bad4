#include "tools/manager/UpdateFromFolder.h"

#include "authoring/Extraction.h"
#include "authoring/FileAdder.h"
#include "authoring/HostFiles.h"
#include "authoring/HostTree.h"
#include "authoring/PackAhead.h"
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

// The progress window's counters for a refresh, and each step that could
// not be done as a problem.
class UpdateAdapter : public authoring::UpdateProgress {
public:
  UpdateAdapter(TaskProgress& progress, const CodePage& names, Problems& problems)
      : FProgress(progress), FNames(names), FProblems(problems) {}
  void Current(const std::string& path) override { FProgress.SetCurrent(ShownName(FNames, path.substr(1))); }
  void StartFile() override { FFileDone = 0; }
  void FileBytes(int64_t bytes) override {
    FProgress.Done += bytes - FFileDone;
    FFileDone = bytes;
  }
  bool Cancelled() override { return FProgress.Cancel; }
  void Finished(const authoring::UpdateStep& step, const authoring::Failure* failure) override {
    if (failure == nullptr) return;
    const bool host = !step.Item.HostFile.empty() && step.Action != authoring::UpdateAction::Remove;
    FProblems.push_back((host ? step.Item.HostFile : ShownName(FNames, step.Item.StoredName.substr(1))) + ": " +
                        ProblemText(*failure, FNames));
  }

private:
  TaskProgress& FProgress;
  const CodePage& FNames;
  Problems& FProblems;
  int64_t FFileDone = 0;
};

}  // namespace

UpdateOutcome UpdateFolder(TSingleFileSystem& fs, const fsys::path& folder, const std::string& target,
                           bool deleteMissing, uint8_t compression, const std::string& filePassword,
                           TaskProgress& progress) {
  const CodePage& names = fs.NameCodePage();
  UpdateOutcome outcome;
  const std::optional<std::string> base = StoredBaseNameOf(folder, names);
  if (!base) {
    outcome.NotDone.push_back(RefusedNameText(folder, names));
    return outcome;
  }
  std::vector<authoring::AddItem> items;
  const std::unique_ptr<authoring::TreeNotices> notices = TreeProblemNotices(outcome.NotDone, names);
  const authoring::StoredNameOf nameOf = [&names](const std::string& host) {
    return StoredBaseNameOf(authoring::HostPath(host), names);
  };
  authoring::PlanTree(folder, authoring::JoinStoragePath(target, *base, names), items, nameOf, *notices, names);
  // The storage and its parts are never stored in themselves, nor taken for
  // files the folder no longer has.
  const authoring::OwnFiles own = authoring::StorageFiles(fs, fs.FileName);
  authoring::UpdateOptions options;
  options.DeleteMissing = deleteMissing;
  options.FilePassword = filePassword;
  options.LeaveOut = [&own](const authoring::AddItem& item) {
    return authoring::IsOwnFile(own, authoring::HostPath(item.HostFile), true);
  };
  const authoring::UpdatePlan plan = authoring::PlanUpdate(fs, items, options);
  progress.Total = plan.Bytes();
  UpdateAdapter adapter(progress, names, outcome.NotDone);
  authoring::FileAdder adder(fs, compression, filePassword, adapter);
  authoring::PackAhead ahead(authoring::UpdateFiles(plan), compression,
                             compression == 0 ? 0 : authoring::kWholeWriteLimit, 0);
  outcome.Report =
      authoring::RunUpdate(fs, plan, adder, adapter, [&](size_t i) { return ahead.Take(i, &adapter); });
  return outcome;
}

std::string UpdateSummaryText(const authoring::UpdateReport& r) {
  std::string text = std::string(r.Cancelled ? "Stopped: " : "") + std::to_string(r.Added) +
                     (r.Added == 1 ? " file added, " : " files added, ") + std::to_string(r.Replaced) + " replaced, " +
                     std::to_string(r.Unchanged) + " unchanged";
  if (r.Removed > 0) text += ", " + std::to_string(r.Removed) + " removed";
  if (r.Kept > 0) text += ", " + std::to_string(r.Kept) + " kept that the folder no longer has";
  if (r.Failed > 0) text += ", " + std::to_string(r.Failed) + " could not be done";
  return text + ".";
}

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
