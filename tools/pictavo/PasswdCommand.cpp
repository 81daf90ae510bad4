// passwd: changes, adds or removes the password of a storage, or the own
// password of a stored file, with the reminder question. The work is the
// authoring library's (authoring/Reprotect.h): the storage is re-enciphered
// in a copy that replaces it only when complete, a stored file is written
// again beside itself and replaces itself when whole. This unit reads the
// passwords, words the outcome and answers SIGINT and SIGTERM.
//
// Passwords are read in the order of the storage's other commands: the
// storage's present one first, then a stored file's present one, then the
// new one (typed twice on a terminal).
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

#include "authoring/Reprotect.h"
#include "authoring/StorageSwitch.h"
#include "storage/engine/crypto/PasswordRecord.h"
#include "storage/engine/crypto/SecureWipe.h"
#include "tools/pictavo/Commands.h"
#include "tools/pictavo/Console.h"
#include "tools/pictavo/Messages.h"
#include "tools/pictavo/PasswordInput.h"
#include "tools/pictavo/ProgressBar.h"
#include "tools/pictavo/StorageSession.h"
#include "tools/pictavo/StoredNames.h"

namespace pictavo::tool {

namespace {
using authoring::ReprotectFailure;
using authoring::ReprotectProblem;

// The secrets of one run, wiped when it ends.
struct Secrets {
  authoring::Protection Next;
  std::string Old;
  ~Secrets() {
    SecureWipe(Next.Password);
    SecureWipe(Next.Answer);
    SecureWipe(Old);
  }
};

// ---- the strength of a new password ---------------------------------------
// The new password, from the option or typed twice on the terminal; what
// names what it protects in the prompt and the messages.
std::string NewPasswordOf(const PasswdOptions& o, const std::string& what) {
  std::string password;
  if (o.NewPasswordFile)
    password = NewPassword(*o.NewPasswordFile, what);
  else if (StdinIsTerminal())
    password = NewPassword("-", what);
  else
    throw UsageError("give the new password with --new-password-file FILE (- reads standard input), or --remove");
  if (password.empty())
    throw UsageError("the new password is empty (--remove removes the password)");
  if (password.size() > kMaxPasswordLength)
    throw UsageError("the password is " + std::to_string(password.size()) + " bytes long; at most " +
                     std::to_string(kMaxPasswordLength) + " are allowed");
  TellPasswordStrength(password, what);
  return password;
}

void ReadNewProtection(const PasswdOptions& o, const std::string& what, Secrets& secrets) {
  if (o.Remove) return;
  secrets.Next.Password = NewPasswordOf(o, what);
  if (o.Question) {
    // Kept in the code page of the stored names, as create keeps it.
    const std::optional<std::string> question = TryStoredName(*o.Question);
    if (!question) throw UsageError("the question " + QuotedName(*o.Question) + " " + NotStorableReason());
    secrets.Next.Question = *question;
    secrets.Next.Answer = ReadPasswordFile(*o.AnswerFile, "Answer: ");
    if (secrets.Next.Answer.empty()) throw UsageError("the answer to the question is empty");
  }
}

void CheckPasswdOptions(const PasswdOptions& o) {
  if (o.Question && !o.AnswerFile) throw UsageError("--question needs --answer-file: a question is kept only with its answer");
  if (o.AnswerFile && !o.Question) throw UsageError("--answer-file needs --question");
  if (o.Question && o.Question->size() > kMaxQuestionLength)
    throw UsageError("the question is " + std::to_string(o.Question->size()) + " bytes long; at most " +
                     std::to_string(kMaxQuestionLength) + " are allowed");
  if (o.FilePasswordFile && !o.File) throw UsageError("--file-password-file needs the stored FILE whose password it is");
}

// A progress line over the entries copied, and the interrupt as the cancel.
class CopyProgress : public authoring::Progress {
public:
  explicit CopyProgress(bool enabled) : FBar("re-enciphering", enabled) {}
  void Total(int64_t total) override { FTotal = total; }
  void Advance(int64_t n) override {
    FDone += n;
    if (FTotal > 0) FBar.Update(static_cast<double>(FDone) / static_cast<double>(FTotal));
  }
  bool Cancelled() override { return InterruptSignal() != 0; }

private:
  ProgressBar FBar;
  int64_t FTotal = 0, FDone = 0;
};

// The storage opened for reading and for exclusive use: no one else changes
// it while it is copied, and nothing of it is written should the copy fail.
std::unique_ptr<TSingleFileSystem> OpenHeld(const StorageOptions& options, Secrets& secrets) {
  FinishInterruptedSwitch(options.Store);
  std::unique_ptr<TSingleFileSystem> fs;
  ToolEnv().ClearFileError();
  try {
    secrets.Old = StoragePassword(options.Store, options.PasswordFile);
    fs = std::make_unique<TSingleFileSystem>(options.Store, kReadOnly | kModeExclusive, secrets.Old, "", "", 0,
                                             ToolEnv());
  } catch (const Exception&) {
    RaiseOpenFailure(options.Store);
  }
  const std::string shortfall = Shortfall(fs->Layout());
  if (!shortfall.empty()) throw Exception(StorageShown(options.Store) + ": " + shortfall);
  return fs;
}

bool HasQuestion(const TSingleFileSystem& fs) {
  const StorageSummary info = fs.StorageInfo();
  const uint8_t* record = info.Header.PasswordRecord();
  const uint8_t* question = record + PasswordRecord::kEncryptedQuestionOffset;
  return std::any_of(question, question + kMaxQuestionLength, [](uint8_t b) { return b != 0; });
}

int ChangeStorage(const PasswdOptions& o, const CommonOptions& common) {
  const std::string& store = o.Storage.Store;
  Secrets secrets;
  auto held = OpenHeld(o.Storage, secrets);
  const bool had = held->Encrypted();
  if (o.Remove && !had) throw WordedError(StorageShown(store) + ": has no password to remove");
  ReadNewProtection(o, store, secrets);
  if (had && !o.Remove && !o.Question && HasQuestion(*held))
    std::cerr << "pictavo: note: " << StorageShown(store)
              << ": its reminder question is not kept with the new password (--question and --answer-file give one)\n";
  CatchInterrupts();
  CopyProgress progress(ProgressWanted(common.Quiet));
  authoring::StorageReprotection done;
  try {
    done = authoring::ChangeStoragePassword(std::move(held), secrets.Next, progress);
  } catch (const ReprotectFailure& f) {
    const std::string reason = f.Reason.empty() ? EngineCodeText(f.Code) : f.Reason;
    switch (f.What) {
      case ReprotectProblem::Embedded:
        throw WordedError(StorageShown(store) + ": the storage lies behind other data in its file; passwd rewrites only storages "
                                  "that stand in files of their own");
      case ReprotectProblem::CopyFailed:
        throw WordedError(ShownName(f.Subject) + ": cannot copy it: " + WriteFailureReason(f.Code) + "; " + StorageShown(store) +
                          " was left as it was");
      case ReprotectProblem::FlushFailed:
        throw WordedError(StorageShown(store) + ": cannot flush its new copy: " + reason + "; it was left as it was");
      default: throw;
    }
  }
  for (const std::string& other : done.OtherFolders)
    std::cerr << "pictavo: note: " << other << ": a folder that an unfinished run left beside " << StorageShown(store)
              << " (not this storage's; remove it when no pictavo runs there)\n";
  if (const int signal = InterruptSignal(); done.Cancelled) {
    std::cerr << "pictavo: interrupted (signal " << signal << "); " << StorageShown(store) << " was left as it was\n";
    return 128 + signal;
  }
  for (const std::string& kept : done.KeptParts)
    std::cerr << "pictavo: " << kept << " (a part the storage no longer uses; it can be removed)\n";
  std::cout << StorageShown(store) << ": " << (o.Remove ? "password removed" : had ? "password changed" : "password added") << '\n';
  return 0;
}

int ChangeFile(const PasswdOptions& o) {
  auto fs = OpenStorage(o.Storage, true);  // the storage's password comes first
  const std::string& path = *o.File;
  const std::string shown = ShownName(path);
  const int32_t n = FindEntry(*fs, path);
  if (n == kDirRoot || (n >= 0 && fs->EntryInfo(n).IsFolder())) throw WordedError(shown + ": is a folder, not a file");
  if (n < 0) throw WordedError(shown + ": no such file in the storage");
  const bool had = fs->EntryInfo(n).HasPassword;
  if (o.Remove && !had) throw WordedError(shown + ": has no password of its own to remove");
  Secrets secrets;
  if (had) {
    if (o.FilePasswordFile) {
      secrets.Old = ReadPasswordFile(*o.FilePasswordFile);
    } else {
      FilePasswordPrompt prompt;
      if (!prompt.Ask(shown, fs->PasswordQuestion(n), secrets.Old))
        throw WordedError(shown + ": has its own password: give it with --file-password-file FILE");
    }
    // Refused before a new one is asked for.
    if (!fs->CheckItemPassword(path, secrets.Old)) throw WordedError(fs->FileName + ": wrong password for " + shown);
  }
  ReadNewProtection(o, shown, secrets);
  CatchInterrupts();
  CopyProgress progress(false);  // only its cancel: one file goes fast
  bool changed = false;
  try {
    changed = authoring::ChangeFilePassword(*fs, path, secrets.Old, secrets.Next, progress);
  } catch (const ReprotectFailure& f) {
    const std::string reason = f.Reason.empty() ? EngineCodeText(f.Code) : f.Reason;
    switch (f.What) {
      case ReprotectProblem::WrongPassword: throw WordedError(fs->FileName + ": wrong password for " + shown);
      case ReprotectProblem::KeyUncertain:
        throw WordedError(shown + ": its password cannot be checked for certain (it was stored before key checks): "
                                  "extract it and add it again with the new password");
      case ReprotectProblem::WriteStopped:
        throw WordedError(shown + ": cannot write its new version: " + reason + "; the old one is kept");
      case ReprotectProblem::CannotReplace:
        throw WordedError(shown + ": its new version cannot take its place: " + reason + "; the old one is kept");
      default: throw WordedError(PlainMessage(f));
    }
  }
  SaveWritten(*fs);
  if (!changed) {
    const int signal = InterruptSignal();
    std::cerr << "pictavo: interrupted (signal " << signal << "); " << shown << " was left as it was\n";
    return 128 + signal;
  }
  std::cout << shown << ": " << (o.Remove ? "password removed" : had ? "password changed" : "password added") << '\n';
  return 0;
}
}  // namespace

int RunPasswd(const PasswdOptions& o, const CommonOptions& common) {
  CheckPasswdOptions(o);
  return o.File ? ChangeFile(o) : ChangeStorage(o, common);
}

}  // namespace pictavo::tool
