// The manager's questions and summaries around extraction and the other long
// operations: whether to replace a file on disk with the one in the storage
// (both files' sizes and dates shown), and the outcome of an operation, in a
// message box when it is one line and in the findings window otherwise.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "authoring/Extraction.h"
#include "tools/manager/ExtractQuestion.h"
#include "tools/manager/StorageTasks.h"

namespace pictavo::manager {

inline constexpr char kReplaceCaption[] = "Replace File";

// The controls of the replace question and of the progress window's count.
enum SafetyControl : int {
  kReplaceButton = 1150,
  kSkipButton,
  kReplaceAllButton,
  kSkipAllButton,
  kReplaceText,   // what stands where
  kOnDiskText,    // the file on disk: size and date
  kInStorageText, // the stored file: size and date
  kProgressCount = 1160,  // the progress window's "n of N"
};

// Answers Quit when dismissed (Cancel, Escape, the close box).
authoring::ReplaceAnswer AskReplace(HWND owner, const ReplaceQuestion& question);

// The lines of an outcome, under title: one line in a message box, more in
// the findings window; nothing when there are none.
void ShowOutcome(HWND owner, const std::string& title, const std::vector<std::string>& lines);

}  // namespace pictavo::manager
