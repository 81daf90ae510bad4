// The main window's part in keeping the author's files safe and saying what
// happened: passwords asked again when mistyped (with the reminder the
// storage or the file keeps), the question before a file on disk is
// replaced, the summaries that end an extraction or a cancelled add, and the
// sizes of protected files shown once their password is known.
#include "tools/manager/ManagerWindow.h"

#include <commctrl.h>

#include "common/Error.h"
#include "storage/engine/crypto/SecureWipe.h"
#include "storage/filesystem/streams/SFSAdvancedFileStream.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "tools/manager/Feedback.h"
#include "tools/manager/SafetyDialogs.h"
#include "tools/manager/WideText.h"

namespace pictavo::manager {

namespace {

namespace fsys = std::filesystem;

// How many times a password is asked for before a wrong one is reported.
constexpr int kPasswordAttempts = 3;

// What the worker hands the window with kAskReplaceMessage.
struct ReplaceRequest {
  const ReplaceQuestion* Question = nullptr;
  authoring::ReplaceAnswer Answer = authoring::ReplaceAnswer::Quit;
};

void SetCell(HWND list, int item, int column, const std::string& text) {
  std::wstring wide = Wide(text);
  LVITEMW cell{};
  cell.iSubItem = column;
  cell.pszText = wide.data();
  SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&cell));
}

}  // namespace

// Asked again after a wrong one, saying so, up to kPasswordAttempts times;
// the reminder question, when there is one, stands above the prompt. False
// when cancelled (refused false) or when every attempt was wrong (refused
// true). password holds the right one on success.
bool ManagerWindow::AskUntilRight(const std::string& caption, const std::string& reminder,
                                  const std::function<bool(const std::string&)>& fits, std::string& password,
                                  bool& refused) {
  refused = false;
  const std::string note = reminder.empty() ? std::string() : "Reminder: " + reminder;
  for (int attempt = 1; attempt <= kPasswordAttempts; ++attempt) {
    std::string typed;
    const char* prompt = attempt == 1 ? "Enter password: " : "Wrong password. Enter password again: ";
    if (!PromptForPassword(caption, prompt, typed, note)) return false;
    if (fits(typed)) {
      password = std::move(typed);
      return true;
    }
    SecureWipe(typed);
  }
  refused = true;
  return false;
}

// False when the author cancelled; raises a wrong-password error when every
// attempt was wrong.
bool ManagerWindow::AskStoragePassword(const std::string& engineName, const fsys::path& path, std::string& password) {
  const std::string reminder = StoragePasswordQuestion(engineName, Env::Default());
  bool refused = false;
  const bool right = AskUntilRight(
      Ansi("Password for \"" + PathText(path.filename()) + "\""), reminder,
      [&](const std::string& p) { return CheckPassword(engineName, p, Env::Default()); }, password, refused);
  if (refused) throw Exception("wrong password", ErrorKind::WrongPassword);
  return right;
}

// The password of a stored file that has its own, for the preview: asked
// until right (then remembered, and the sizes it opens shown) or given up.
// Given up, the file is not asked for again until it is chosen or clicked anew.
bool ManagerWindow::AskOwnPassword(int32_t entryNo, const std::string& name, const std::string& path) {
  FDeclinedEntry = entryNo;
  std::string password;
  bool refused = false;
  const bool right = AskUntilRight(
      Ansi("Password for \"" + name + "\""), FStorage->PasswordQuestion(entryNo),
      [&](const std::string& p) { return FStorage != nullptr && FilePasswordFits(*FStorage, path, p); }, password,
      refused);
  if (!right) {
    if (refused) ShowError(name + ": wrong password.");
    return false;
  }
  Remember(password);
  SecureWipe(password);
  FDeclinedEntry = -1;
  ShowKnownSizes();
  return true;
}

// A click on the file whose password was declined asks for it again (a click
// on the row already chosen changes no selection).
void ManagerWindow::OnListClick() {
  const EntryRow* row = SelectedRow();
  if (row == nullptr || row->EntryNo != FDeclinedEntry) return;
  FDeclinedEntry = -1;
  UpdatePreview();
}

// On the window's thread, sent by the worker, which waits for the answer.
// The question is owned by the progress window that stands over this one.
LRESULT ManagerWindow::OnAskReplace(LPARAM request) {
  auto* r = reinterpret_cast<ReplaceRequest*>(request);
  r->Answer = AskReplace(GetLastActivePopup(FHandle), *r->Question);
  return 0;
}

void ManagerWindow::RunExtraction(const std::vector<int32_t>& entries, const fsys::path& folder,
                                  const std::vector<std::string>& passwords) {
  TaskProgress progress;
  Problems problems;
  ExtractOutcome outcome;
  const AskReplaceFile ask = [handle = FHandle](const ReplaceQuestion& question) {
    ReplaceRequest request{&question};
    SendMessageW(handle, kAskReplaceMessage, 0, reinterpret_cast<LPARAM>(&request));
    return request.Answer;
  };
  try {
    RunWithProgress(FHandle, "Extracting", progress, [&] {
      problems = ExtractEntries(*FStorage, entries, folder, passwords, progress, ask, &outcome);
    });
  } catch (const std::exception& e) {
    problems.push_back(Utf8(Wide(e.what())));
  }
  ShowOutcome(FHandle, "Extracting", ExtractSummary(outcome, folder, problems));
}

void ManagerWindow::ReportAdd(TaskProgress& progress, const Problems& problems) {
  ShowOutcome(FHandle, "Adding", AddSummary(progress.Cancel, progress.ItemsSucceeded, progress.Items, problems));
}

// The size and compression of the protected files among rows that a
// remembered password opens (the directory knows only their stored size).
void ManagerWindow::KnowProtectedSizes(std::vector<EntryRow>& rows) {
  if (FStorage == nullptr || FFilePasswords.empty()) return;
  for (EntryRow& row : rows) {
    if (row.Folder || !row.HasPassword || row.Size >= 0) continue;
    try {
      const std::string path = EntryPath(*FStorage, row.EntryNo);
      const std::string password = RememberedPassword(path);
      if (password.empty() || !FilePasswordFits(*FStorage, path, password)) continue;
      TSFSFileStream stream(FStorage.get(), path, kReadOnly, password);
      row.Size = stream.GetSize();
      row.Compression = stream.Stream().CompressionType();
    } catch (const std::exception&) {
      // Damaged: the row keeps its question marks.
    }
  }
}

void ManagerWindow::ShowKnownSizes() {
  KnowProtectedSizes(FRows);
  for (size_t i = 0; i < FRows.size(); ++i) {
    const EntryRow& row = FRows[i];
    if (row.Folder || !row.HasPassword || row.Size < 0) continue;
    LVFINDINFOW find{};
    find.flags = LVFI_PARAM;
    find.lParam = static_cast<LPARAM>(i);
    const int item = static_cast<int>(
        SendMessageW(FList, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
    if (item < 0) continue;
    SetCell(FList, item, kColSize, Thousands(row.Size));
    SetCell(FList, item, kColCompression, CompressionName(row.Compression));
  }
}

}  // namespace pictavo::manager
