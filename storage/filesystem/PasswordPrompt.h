// The default prompt for the password of a stored file that has its own
// password. Windows shows a modal input dialog; where there is no user
// interface the prompt counts as cancelled.
#pragma once

#include <string>

namespace pictavo {

// True when the user confirmed; password then holds the text entered. The
// initial text of the field is the password passed in.
bool PromptForPassword(const std::string& caption, const std::string& prompt, std::string& password);

}  // namespace pictavo
