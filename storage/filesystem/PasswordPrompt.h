// The file system's own answer when it must ask for the password of a stored
// file and no OnPassword is set. The storage stack has no user interface on
// any platform, so the prompt counts as cancelled; the front ends that can
// ask (the plug-in's storage actions, the storage manager, the tool) set
// OnPassword to a prompt of their own.
#pragma once

#include <string>

namespace pictavo {

// True when the user confirmed; password then holds the text entered. Here
// always false: nobody is asked.
bool PromptForPassword(const std::string& caption, const std::string& prompt, std::string& password);

}  // namespace pictavo
