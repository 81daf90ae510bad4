// The manager's reorganising verbs, on the authoring library the tool uses
// too: renaming a file or folder in place (F2, or a slow second click, in the
// list or the tree), moving entries by dragging them onto a folder of the
// tree or the list or by Cut and Paste into the folder shown, changing the
// storage's password or a stored file's own password, and compacting the
// storage. The window's side of them is ManagerWindow's (ManagerVerbs.cpp);
// this header holds their commands, messages, captions and the password
// change dialog.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "authoring/Reprotect.h"
#include "storage/files/CodePage.h"

namespace pictavo::manager {

// Menu and accelerator commands of the verbs.
enum VerbCommand : int {
  kCmdRename = 1120,   // F2
  kCmdCut,             // Ctrl+X
  kCmdPaste,           // Ctrl+V
  kCmdChangePassword,
  kCmdCompact,
};

// Carries out the label edit that has just ended, once the control's own
// notification is over (the list and the tree are filled anew by it).
constexpr UINT kRenameMessage = WM_APP + 55;

inline constexpr char kChangePasswordCaption[] = "Change Password";
inline constexpr char kCompactCaption[] = "Compact";

// Control ids of the password change dialog.
enum PasswordChangeControl : int {
  kStorageTargetButton = 300,
  kFileTargetButton,
  kCurrentPasswordField,
  kRemovePasswordBox,
  kNewPasswordField,
  kNewPasswordAgainField,
  kStrengthText,
  kStrengthWarning,
  kReminderQuestionField,
  kReminderAnswerField,
};

// What the window keeps of a verb between two messages.
struct VerbsState {
  // The label edit that ended, until kRenameMessage carries it out.
  bool RenamePending = false;
  int32_t RenameEntry = -1;
  std::wstring RenameText;
  // The entries cut (Ctrl+X) that Paste moves, by their stored paths.
  std::vector<std::string> CutPaths;
  // A drag within the window: the entries dragged, while the mouse is held.
  bool Dragging = false;
  std::vector<int32_t> DragEntries;
  // The drag began in the list: leaving the window hands it to the shell,
  // which takes the files extracted (a drag out to a folder or the desktop).
  bool DragFromList = false;
};

// What the author asked the password change dialog for. Texts are bytes in
// the storage's code page.
struct PasswordChange {
  bool ForFile = false;       // the chosen file's own password; otherwise the storage's
  std::string CurrentPassword;  // the file's present own password, when asked for
  bool Remove = false;
  authoring::Protection Next;   // the new password (empty with Remove) and reminder
  ~PasswordChange();
};

// What the dialog knows of the storage and the chosen file.
struct PasswordChangeSubject {
  const CodePage* Names = nullptr;
  std::string StorageName;      // UTF-8, as shown
  bool StorageHasPassword = false;
  std::string FileName;         // UTF-8; empty when no single file is chosen
  bool FileHasPassword = false;
  bool FileStartsChosen = false;
  // Whether a present password opens the chosen file; null when no file.
  std::function<bool(const std::string&)> FilePasswordFits;
  // True when a remembered password opens the file: none is asked for.
  bool FilePasswordKnown = false;
};

// False when cancelled. The fields are checked (the new password twice
// alike, lengths the storage can hold, a question only with its answer,
// texts the code page can hold, the file's present password) before the
// dialog closes; the strength of the new password is shown as it is typed.
bool AskPasswordChange(HWND owner, const PasswordChangeSubject& subject, PasswordChange& change);

// The verbs' items at the end of the Storage menu.
void AddVerbMenuItems(HMENU storageMenu);

// A password (or reminder) typed in a Unicode field as the bytes the storage
// keeps: its text in the storage's code page; nothing when the code page
// cannot hold one of its characters. The one place the verbs convert a
// typed secret, so that it can follow the other prompts' conversion.
std::optional<std::string> StoredSecret(const CodePage& names, const std::wstring& typed);

}  // namespace pictavo::manager
