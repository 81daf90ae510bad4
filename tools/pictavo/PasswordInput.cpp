/*
 * Collects passwords and answers from a file, standard input or a hidden terminal line, and
 * returns them as the bytes of the storage's code page. Reading goes through ReadPasswordFile or
 * AskOnTerminal, and both convert with Keyed, so callers never convert again. Standard input gives
 * up one line per call, so the order of calls decides which secret gets which line.
 * FilePasswordPrompt alone keeps state between calls, to reuse what was typed for one stored file
 * on the next.
 */
#include "tools/pictavo/PasswordInput.h"

#include <filesystem>
#include <fstream>
#include <iostream>

#include "authoring/HostFiles.h"
#include "authoring/PasswordStrength.h"
#include "authoring/PasswordText.h"
#include "common/Error.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "tools/pictavo/Console.h"
#include "tools/pictavo/Messages.h"
#include "tools/pictavo/Options.h"
#include "tools/pictavo/StoredNames.h"

namespace pictavo::tool {

namespace {
std::string WithoutLineEnd(std::string line) {
  // getline drops only the line feed, so a line ending in CR LF still carries the CR, which would
  // otherwise become part of the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// What was typed (UTF-8), as the bytes that key the cipher: in the code page
// of the storage, as the plug-in is given it (authoring/PasswordText.h).
std::string Keyed(const std::string& typed) {
  std::optional<std::string> bytes = authoring::TryPasswordBytes(typed, StoredNames());
  if (!bytes) throw Exception(authoring::PasswordNotHeld(StoredNames()) + " (--code-page chooses another)");
  return std::move(*bytes);
}

// Gives nullopt both without a terminal and when no line could be read; an empty line typed is
// still an answer. The prompt goes to standard error, which keeps it out of redirected output.
std::optional<std::string> AskOnTerminal(const std::string& prompt) {
  if (!StdinIsTerminal()) return std::nullopt;
  std::cerr << prompt << std::flush;
  std::optional<std::string> typed = ReadHiddenLine();
  if (typed) typed = Keyed(*typed);
  return typed;
}

// A file written by an editor that marks UTF-8 may begin with the mark; it is
// no character of the password.
std::string WithoutByteOrderMark(std::string line) {
  if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
  return line;
}
}  // namespace

std::string ReadPasswordFile(const std::string& fileName, const std::string& prompt) {
  std::string line;
  if (fileName == "-") {
    if (auto typed = AskOnTerminal(prompt)) return *typed;
    // A last line without a line feed still counts, and a blank line is an empty password; only
    // input that ends before any character throws.
    if (!std::getline(std::cin, line) && line.empty())
      throw Exception("no password line on standard input");
    return Keyed(WithoutLineEnd(line));
  }
  std::ifstream in(authoring::HostPath(fileName), std::ios::binary);
  if (!in) throw Exception("cannot read password file " + QuotedName(fileName));
  std::getline(in, line);
  return Keyed(WithoutByteOrderMark(WithoutLineEnd(line)));
}

std::string NewPassword(const std::string& fileName, const std::string& store) {
  const std::string prompt = "New password for " + QuotedName(StorageShown(store)) + ": ";
  // Only a terminal is asked twice. Reading a pipe again would consume the next line, which may be
  // meant for another secret such as the answer.
  if (fileName != "-" || !StdinIsTerminal()) return ReadPasswordFile(fileName, prompt);
  const std::string first = ReadPasswordFile(fileName, prompt);
  if (ReadPasswordFile(fileName, "Type it again: ") != first)
    throw WordedError(StorageShown(store) + ": the two passwords differ; nothing was made");
  return first;
}

std::string StoragePassword(const std::string& store, const std::optional<std::string>& passwordFile) {
  if (passwordFile) return ReadPasswordFile(*passwordFile);
  // An empty password opens exactly the storages that are not encrypted.
  if (CheckPassword(store, "", Env::Default())) return {};
  std::string question;
  try {
    // The reminder is fetched only when there is a terminal to show it on; if that fails, the
    // prompt simply appears without it.
    if (StdinIsTerminal()) question = StoragePasswordQuestion(store, Env::Default());
  } catch (const std::exception&) {
    // The open that follows says what is wrong with the storage.
  }
  if (auto typed = AskOnTerminal("Password for storage " + QuotedName(StorageShown(store)) + ReminderText(question) + ": "))
    return *typed;
  throw WordedError(StorageShown(store) + ": encrypted: give its password with --password-file FILE (- reads standard input)");
}

// Here the option's value is the password itself, already read, not a file name. Whether one is
// needed comes from the header's encryption type instead of a trial with an empty password.
std::string StoragePassword(const std::string& store, const std::optional<std::string>& given,
                            const StorageHeader& header) {
  if (given) return *given;
  if (header.EncryptionType() == 0) return {};
  std::string question;
  try {
    if (StdinIsTerminal()) question = StoragePasswordQuestion(header, Env::Default());
  } catch (const std::exception&) {
  }
  if (auto typed = AskOnTerminal("Password for storage " + QuotedName(StorageShown(store)) + ReminderText(question) + ": "))
    return *typed;
  throw WordedError(StorageShown(store) + ": encrypted: give its password with --password-file FILE (- reads standard input)");
}

std::string ReminderText(const std::string& question) {
  return question.empty() ? std::string() : " (reminder: " + Escaped(ToLocalName(question), false) + ")";
}

// Say a password is typed for file A. For file B it is offered once without a prompt, and
// FOfferedFor becomes B. If B asks again, the user is prompted, but without the "wrong password"
// message, because nothing was typed for B yet. Once something is typed for B, a further request
// for B does print it.
bool FilePasswordPrompt::Ask(const std::string& fileName, const std::string& question, std::string& password) {
  FAsked = true;
  if (FTyped && FOfferedFor != fileName) {
    FOfferedFor = fileName;
    password = *FTyped;
    return true;
  }
  if (!StdinIsTerminal()) return false;
  // Asked again for the file it was typed for: what was typed did not open it.
  if (FTypedFor == fileName) std::cerr << "pictavo: wrong password for " << ShownName(fileName) << '\n';
  if (auto typed = AskOnTerminal("Password for stored file " + QuotedName(ShownName(fileName)) + ReminderText(question) +
                                 ": ")) {
    FTyped = typed;
    // Setting FOfferedFor as well keeps the same password from being offered again, unasked, to
    // the file it was just typed for.
    FOfferedFor = FTypedFor = fileName;
    password = *typed;
    return true;
  }
  return false;
}

void TellPasswordStrength(const std::string& password, const std::string& what) {
  if (password.empty() || !StderrIsTerminal()) return;
  // The estimator reads the characters typed, not their code-page bytes.
  const std::string typed = StoredNames().ToUtf8(password).value_or(password);
  const std::string shown = StorageShown(what);
  const auto strength = authoring::EstimateNewPasswordStrength(typed, shown);
  std::cerr << "pictavo: " << shown << ": " << authoring::PasswordStrengthText(strength) << "\n";
  if (strength.Weak) std::cerr << "pictavo: warning: " << shown << ": " << authoring::kWeakPasswordAdvice << "\n";
}

}  // namespace pictavo::tool
