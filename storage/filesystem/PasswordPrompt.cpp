// No user interface in the storage stack: the prompt is cancelled at once.
#include "storage/filesystem/PasswordPrompt.h"

namespace pictavo {

bool PromptForPassword(const std::string&, const std::string&, std::string&) { return false; }

}  // namespace pictavo
