// Where passwords come from. They never travel as plain arguments: a password
// file gives its first line, and "-" the next line of standard input (the
// storage password's line comes before the file password's when both options
// read it), or, when standard input is a terminal, what is typed there without
// echo. Without an option the tool asks on the terminal; without a terminal an
// encrypted storage fails with a message that names the option to use.
// Every password (and answer) read here is handed on as the bytes that key
// the cipher: the characters typed in the code page of the stored names, as
// the plug-in is given them (authoring/PasswordText.h); one with a character
// that code page cannot hold is refused. A password file's UTF-8 mark is no
// part of the password.
#pragma once

#include <optional>
#include <string>

#include "storage/engine/pages/StorageHeader.h"

namespace pictavo::tool {

// The first line of the file, without its line ending; for "-" on a terminal
// what is typed after the prompt.
std::string ReadPasswordFile(const std::string& fileName, const std::string& prompt = "Password: ");

// A new storage's password: as ReadPasswordFile, but typed twice on a
// terminal; two different entries are refused.
std::string NewPassword(const std::string& fileName, const std::string& store);

// The storage's password: from the password file when one is named; empty for
// a storage that is not encrypted; else asked on the terminal.
std::string StoragePassword(const std::string& store, const std::optional<std::string>& passwordFile);
// The same for a storage whose header is in hand (read by the one open that
// serves the command), with the password file's line, when one is named,
// read before: nothing more is read from the storage.
std::string StoragePassword(const std::string& store, const std::optional<std::string>& given,
                            const StorageHeader& header);

// The answer to the engine's question for a stored file that has a password
// of its own and was not opened by the one given: asked on the terminal when
// there is one, once per command: the password typed for one file is tried
// first for the next. A password typed for a file that does not open it is
// said to be wrong before it is asked again. The prompt shows the reminder
// question kept with the file's password. Remembers that it was asked, so
// that a failed open can say why.
class FilePasswordPrompt {
public:
  // fileName: the stored path; question: its reminder, or "". True when a
  // password is offered; false cancels.
  bool Ask(const std::string& fileName, const std::string& question, std::string& password);
  bool WasAsked() const { return FAsked; }

private:
  bool FAsked = false;
  std::optional<std::string> FTyped;  // what was typed last
  std::string FOfferedFor;            // the file it was last offered for unasked
  std::string FTypedFor;              // the file it was last typed for
};

// " (reminder: QUESTION)" for a prompt, the question (kept in the code page
// of the stored names) as this machine writes it; "" without a question.
std::string ReminderText(const std::string& question);

// Tells whoever chose a password at a terminal how long guessing it would
// take (the key is one hash of it) and warns when that is short; what names
// what it protects. Off a terminal nothing is said. Never a refusal.
void TellPasswordStrength(const std::string& password, const std::string& what);

}  // namespace pictavo::tool
