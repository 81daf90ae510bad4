// The manager's own dialogs, built on the shared dialog frame of ui/: the new
// storage's password and question, the add options, the new folder's name,
// the progress of a long operation and the findings of one. Texts are UTF-8;
// the controls that show names (the progress line, the findings, the folder
// name) are Unicode controls. The password
// prompt and the About dialog are the shared ones of ui/.
#pragma once

#include <windows.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "tools/manager/StorageTasks.h"
#include "ui/AboutDialog.h"
#include "ui/PasswordPrompt.h"

namespace pictavo::manager {

// The manager asks for passwords (of storages and of stored files) in the
// shared prompt; the file system's fallback of the same name asks nobody.
using dialogs::PromptForPassword;

// Window captions, which the tests look dialogs up by.
inline constexpr char kNewStorageCaption[] = "New Storage";
inline constexpr char kAddOptionsCaption[] = "Add Options";
inline constexpr char kNewFolderCaption[] = "New Folder";
inline constexpr char kFindingsCaption[] = "Findings";
inline constexpr char kRepairedCaption[] = "Findings After the Repair";

// Control ids of the dialogs' fields.
enum DialogControl : int {
  kPasswordField = 200,
  kConfirmField,
  kQuestionField,
  kAnswerField,
  kCompressionBox,
  kNameField,
  kProgressBar,
  kProgressText,
  kFindingsText,
  kRepairButton,
};

struct NewStorageChoice {
  std::string Password, Question, Answer;
  uint8_t Compression = 2;
};
// False when cancelled. The fields are checked (the password twice alike,
// lengths the storage can hold, a question only with a password) before
// the dialog closes.
bool AskNewStorage(HWND owner, NewStorageChoice& choice);

struct AddChoice {
  uint8_t Compression = 0;
  std::string Password;  // the files' own password; empty for none
};
bool AskAddOptions(HWND owner, AddChoice& choice);

bool AskFolderName(HWND owner, std::string& name);

// Runs work on a worker thread while a modal dialog shows its progress with
// a Cancel button, which asks the work to stop (it stops between files). An
// error the work raises is raised again here, once the thread has ended.
void RunWithProgress(HWND owner, const std::string& title, TaskProgress& progress,
                     const std::function<void()>& work);

// Shows lines in a read-only text window; offerRepair adds a Repair button.
// True when the window was closed by that button.
bool ShowFindings(HWND owner, const std::string& title, const std::vector<std::string>& lines,
                  bool offerRepair = false);

}  // namespace pictavo::manager
