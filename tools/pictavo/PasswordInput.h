// Where passwords come from. They never travel as plain arguments: a password
// file gives its first line ("-" reads the next line of standard input), and
// otherwise the tool asks on the terminal without echo. Without a terminal an
// encrypted storage fails with a message that names the option to use.
#pragma once

#include <optional>
#include <string>

namespace pictavo::tool {

// The first line of the file, without its line ending.
std::string ReadPasswordFile(const std::string& fileName);

// The storage's password: from the password file when one is named; empty for
// a storage that is not encrypted; else asked on the terminal.
std::string StoragePassword(const std::string& store, const std::optional<std::string>& passwordFile);

// The answer to the engine's question for a stored file that has a password
// of its own and was not opened by the one given: asked on the terminal when
// there is one. Remembers that it was asked, so that a failed open can say why.
class FilePasswordPrompt {
public:
  // True when the user entered a password; false cancels.
  bool Ask(const std::string& fileName, std::string& password);
  bool WasAsked() const { return FAsked; }

private:
  bool FAsked = false;
};

}  // namespace pictavo::tool
