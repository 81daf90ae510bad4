#include "tools/pictavo/PasswordInput.h"

#include <fstream>
#include <iostream>

#include "common/Error.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "tools/pictavo/Console.h"
#include "tools/pictavo/Options.h"

namespace pictavo::tool {

namespace {
std::string WithoutLineEnd(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> AskOnTerminal(const std::string& prompt) {
  if (!StdinIsTerminal()) return std::nullopt;
  std::cerr << prompt << std::flush;
  return ReadHiddenLine();
}
}  // namespace

std::string ReadPasswordFile(const std::string& fileName, const std::string& prompt) {
  std::string line;
  if (fileName == "-") {
    if (auto typed = AskOnTerminal(prompt)) return *typed;
    if (!std::getline(std::cin, line) && line.empty())
      throw Exception("no password line on standard input");
    return WithoutLineEnd(line);
  }
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw Exception("cannot read password file " + QuotedName(fileName));
  std::getline(in, line);
  return WithoutLineEnd(line);
}

std::string NewPassword(const std::string& fileName, const std::string& store) {
  const std::string prompt = "New password for " + QuotedName(store) + ": ";
  if (fileName != "-" || !StdinIsTerminal()) return ReadPasswordFile(fileName, prompt);
  const std::string first = ReadPasswordFile(fileName, prompt);
  if (ReadPasswordFile(fileName, "Type it again: ") != first)
    throw WordedError(store + ": the two passwords differ; nothing was made");
  return first;
}

std::string StoragePassword(const std::string& store, const std::optional<std::string>& passwordFile) {
  if (passwordFile) return ReadPasswordFile(*passwordFile);
  // An empty password opens exactly the storages that are not encrypted.
  if (CheckPassword(store, "", Env::Default())) return {};
  if (auto typed = AskOnTerminal("Password for storage " + QuotedName(store) + ": ")) return *typed;
  throw WordedError(store + ": encrypted: give its password with --password-file FILE (- reads standard input)");
}

bool FilePasswordPrompt::Ask(const std::string& fileName, std::string& password) {
  FAsked = true;
  if (FTyped && FOfferedFor != fileName) {
    FOfferedFor = fileName;
    password = *FTyped;
    return true;
  }
  if (auto typed = AskOnTerminal("Password for stored file " + QuotedName(fileName) + ": ")) {
    FTyped = typed;
    FOfferedFor = fileName;
    password = *typed;
    return true;
  }
  return false;
}

}  // namespace pictavo::tool
