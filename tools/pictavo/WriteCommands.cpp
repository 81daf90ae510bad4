// The commands that change a storage: create, add, mkdir and rm.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "authoring/Failure.h"
#include "authoring/FileAdder.h"
#include "authoring/HostFiles.h"
#include "authoring/HostTree.h"
#include "authoring/PackAhead.h"
#include "authoring/StorageSwitch.h"
#include "authoring/Update.h"
#include "common/Error.h"
#include "compression/block/BlockCompression.h"
#include "storage/engine/crypto/PasswordRecord.h"
#include "storage/engine/platform/EnginePlatform.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "storage/filesystem/streams/SFSUserFileStream.h"
#include "tools/pictavo/Commands.h"
#include "tools/pictavo/Console.h"
#include "tools/pictavo/Messages.h"
#include "tools/pictavo/NameWarnings.h"
#include "tools/pictavo/PasswordInput.h"
#include "tools/pictavo/ProgressBar.h"
#include "tools/pictavo/StorageSession.h"
#include "tools/pictavo/StoredNames.h"

namespace pictavo::tool {

namespace {
std::string OptionalPassword(const std::optional<std::string>& file) {
  return file ? ReadPasswordFile(*file) : std::string();
}

// The input name that stands for standard input.
const std::string kStandardInput = "-";
using authoring::AddItem;
using authoring::PackAhead;
using authoring::HostFileReason;
using authoring::kWholeWriteLimit;

// A host file or folder whose name the storage's code page cannot hold is
// named and left out, as a missing input is; the others are added.
void SayRefused(const std::string& hostFile) {
  std::cerr << "pictavo: " << hostFile << ": skipped: its name " << NotStorableReason() << '\n';
}

std::string HostBaseName(const std::string& file) {
  std::string base;
  const authoring::BaseNameProblem problem = authoring::HostBaseName(file, base);
  if (problem == authoring::BaseNameProblem::NoName)
    throw UsageError("cannot take a stored name from " + QuotedName(file) + "; give one with --name");
  if (problem == authoring::BaseNameProblem::Backslash)
    throw UsageError("the file name " + QuotedName(base) + " holds a backslash, a separator in a storage; give "
                     "the stored name with --name");
  return base;
}

// What the walk of a host tree leaves out, on standard error.
class TreeMessages : public authoring::TreeNotices {
public:
  void TooDeep(const std::filesystem::path& folder) override {
    std::cerr << "pictavo: " << folder.string() << ": not read: folders nested " << authoring::kMaxTreeDepth
              << " deep (a link that leads back up?)\n";
  }
  void Unreadable(const std::filesystem::path& folder, const std::error_code& error) override {
    std::cerr << "pictavo: " << folder.string() << ": cannot read the folder: " << error.message() << '\n';
  }
  void LinkSkipped(const std::filesystem::path& link) override {
    std::cerr << "pictavo: " << link.string() << ": skipped: a link to a folder is not followed\n";
  }
  void Refused(const std::filesystem::path& entry) override {
    if (FNamed.erase(authoring::HostPathText(entry)) == 0) SayRefused(authoring::HostPathText(entry));
  }
  // A name in the tree that no stored name can be: named here, and left out
  // as Refused says.
  std::optional<std::string> StoredNameOf(const std::string& host) {
    std::string base;
    if (authoring::HostBaseName(host, base) == authoring::BaseNameProblem::Backslash) {
      std::cerr << "pictavo: " << host << ": skipped: its name holds a backslash, a separator in a storage\n";
      FNamed.insert(host);
      return std::nullopt;
    }
    return TryStoredName(HostBaseName(host));
  }

private:
  std::set<std::string> FNamed;
};

void PlanTree(const std::filesystem::path& folder, const std::string& stored, std::vector<AddItem>& items) {
  TreeMessages messages;
  authoring::PlanTree(
      folder, stored, items, [&](const std::string& host) { return messages.StoredNameOf(host); }, messages,
      StoredNames());
}

std::vector<AddItem> PlanAdd(const AddOptions& options) {
  if (options.Name && !EndsWithSeparator(*options.Name) && options.Files.size() > 1)
    throw UsageError("--name names one stored file; end it with a separator to put several files in a folder");
  std::vector<AddItem> items;
  TreeMessages named;  // the inputs' own names are refused as those in a tree
  for (const std::string& file : options.Files) {
    if (file == kStandardInput) {
      if (!options.Name || EndsWithSeparator(*options.Name))
        throw UsageError("standard input (-) has no name of its own: give its stored name with --name");
      if (options.Storage.PasswordFile == kStandardInput || options.FilePasswordFile == kStandardInput)
        throw UsageError("standard input (-) cannot give both a password and the file to add");
    }
    std::error_code error;
    // "DIR/." (and ".") stands for what the folder holds, dotfiles too: it
    // goes into the target folder itself (the root without --name).
    if (file != kStandardInput && authoring::HostPath(file).filename() == "." &&
        std::filesystem::is_directory(authoring::HostPath(file), error)) {
      PlanTree(authoring::HostPath(file), options.Name ? NewEntryPath(*options.Name) : "\\", items);
      continue;
    }
    std::string name;
    if (!options.Name || EndsWithSeparator(*options.Name)) {
      const std::optional<std::string> own = named.StoredNameOf(file);
      if (!own) {
        named.Refused(authoring::HostPath(file));
        AddItem refused;
        refused.HostFile = file;
        refused.Refused = true;
        items.push_back(refused);
        continue;
      }
      name = options.Name ? JoinStoragePath(*options.Name, *own) : *own;
    } else {
      name = *options.Name;
    }
    if (file != kStandardInput && std::filesystem::is_directory(authoring::HostPath(file), error))
      PlanTree(authoring::HostPath(file), NewEntryPath(name), items);
    else
      items.push_back({file, NewEntryPath(name), false, 0, file == kStandardInput});
  }
  // Stored names are compared without regard to case: two inputs that land
  // on one stored name would leave only the last of them.
  std::map<std::string, const AddItem*> seen;
  for (const AddItem& item : items) {
    // The root stands for the contents of "DIR/.", which may be given twice.
    if (item.Refused || IsRootPath(item.StoredName)) continue;
    std::string key;  // NewEntryPath gives "\a\b": each component folded on its own
    size_t start = 1;
    while (start <= item.StoredName.size()) {
      const size_t end = std::min(StoredNames().FindSeparator(item.StoredName, start), item.StoredName.size());
      key += NameKey(StoredNames(), std::string_view(item.StoredName).substr(start, end - start)) + '\0';
      start = end + 1;
    }
    const auto [at, fresh] = seen.emplace(key, &item);
    if (!fresh)
      throw UsageError(QuotedName(ShownName(item.StoredName)) + " is given twice (" + QuotedName(at->second->HostFile) +
                       " and " + QuotedName(item.HostFile) + "); stored names do not tell case apart");
  }
  return items;
}

// Makes a folder whose parent exists; path is shown in messages as given.
void MakeFolder(TSingleFileSystem& fs, const std::string& path, const std::string& shown) {
  if (fs.CreateFolder(path) < 0)
    throw Exception(ShownName(shown) + ": cannot create the folder: " + WriteFailureReason(fs.LastError));
}

// The words for what authoring could not do.
std::string Worded(const authoring::Failure& f, const std::string& store) {
  using authoring::Problem;
  const std::string reason = f.Reason.empty() ? EngineCodeText(f.Code) : f.Reason;
  switch (f.What) {
    case Problem::NotAFolder: return QuotedName(ShownName(f.Subject)) + " is not a folder";
    case Problem::CannotCreateFolder:
      return ShownName(f.Subject) + ": cannot create the folder: " + reason;
    case Problem::FolderInTheWay: return ShownName(f.Subject) + ": is a folder in the storage; a file cannot replace it";
    case Problem::CannotReplace: return ShownName(f.Subject) + ": cannot replace it: it is open or a folder";
    case Problem::WriteStopped:
      return ShownName(f.Subject) + ": cannot add it to " + StorageShown(store) + ": " + reason + " (stopped after " +
             Counted(f.Bytes, "byte", "bytes") + ")";
    case Problem::CannotReadHost:
      return f.Subject == kStandardInput ? "cannot read standard input" : f.Subject + ": cannot read it: " + f.Reason;
    case Problem::HostChanged: {
      std::error_code error;
      const auto now = std::filesystem::file_size(authoring::HostPath(f.Subject), error);
      return f.Subject + ": changed while it was read (" + Counted(f.Bytes, "byte", "bytes") + " when its add began, " +
             (error ? std::string("gone now") : Counted(static_cast<int64_t>(now), "byte", "bytes") + " now") + ")";
    }
    case Problem::PlainSignature:
      return "cannot store " + QuotedName(f.Subject == kStandardInput ? "standard input" : f.Subject) +
             " uncompressed: it begins with the compressed-file signature \"AACS\"; choose a compression type";
    case Problem::CannotDelete: return "cannot remove " + QuotedName(ShownName(f.Subject));
    case Problem::NotAdded: {
      // Only the new version was being written: say where, why, and what the
      // name holds.
      const std::string shown = ShownName(f.Subject);
      std::string what;
      try {
        std::rethrow_exception(f.Cause);
      } catch (const authoring::Failure& cause) {
        what = Worded(cause, store);
      } catch (const std::exception& cause) {
        what = PlainMessage(cause);
      }
      const std::string host = f.HostFile;
      if (what.rfind(shown + ":", 0) != 0 && (host.empty() || what.rfind(host + ":", 0) != 0))
        what = shown + ": cannot add it to " + StorageShown(store) + ": " + (f.Reason.empty() ? what : f.Reason + " (" + what + ")");
      return what + (f.OldKept ? "; the old version of " + QuotedName(shown) + " is kept"
                               : "; " + QuotedName(shown) + " was not added");
    }
    case Problem::ReplaceFailed:
      return ShownName(f.Subject) + ": cannot replace it in " + StorageShown(store) + ": " +
             (f.Reason.empty() ? "a directory page could not be written" : f.Reason) + "; the old version is kept";
    case Problem::TimeNotSet:
      return ShownName(f.Subject) + ": is replaced in " + StorageShown(store) +
             ", but its time could not be set: " + WriteFailureReason(f.Code);
    default: return f.what();
  }
}

// Makes the folders of a path that do not exist yet, from the top down.
void MakeFolders(TSingleFileSystem& fs, const std::string& path) {
  if (IsRootPath(path)) return;
  try {
    authoring::MakeFolders(fs, NewEntryPath(path));
  } catch (const authoring::Failure& f) {
    throw WordedError(Worded(f, fs.FileName));
  }
}

// A signal asked add to stop: the file being written is undone.
struct Interrupted {};

// The command's progress line as authoring's progress; a signal cancels.
class AddProgress : public authoring::Progress {
public:
  explicit AddProgress(CommandProgress& line) : FLine(line) {}
  void StartFile() override { FLine.StartFile(); }
  void FileBytes(int64_t bytes) override { FLine.FileBytes(bytes); }
  bool Cancelled() override { return InterruptSignal() != 0; }

private:
  CommandProgress& FLine;
};

// Standard input a piece at a time (FileAdder::ReadInput). A signal that
// cuts a read short ends the input there: the adder sees the stop request
// and undoes the file.
size_t ReadStandardInputPiece(char* buffer, size_t size) {
  UseBinaryStandardStreams();
  size_t got = 0;
  if (!ReadStandardInput(buffer, size, got)) throw Exception("cannot read standard input");
  return got;
}

// A warning per name that cannot be a file name on Windows or here; each
// folder name once, however many files go into it.
void WarnOfUnusableNames(const std::vector<AddItem>& items) {
  std::map<std::string, bool> warned;
  for (const AddItem& item : items) {
    const std::string& stored = item.StoredName;
    size_t start = stored.empty() || stored[0] != '\\' ? 0 : 1;
    while (start < stored.size()) {
      const size_t end = std::min(StoredNames().FindSeparator(stored, start), stored.size());
      const std::string path = stored.substr(0, end);
      const auto problem = FileNameProblem(ToLocalName(stored.substr(start, end - start)));
      if (problem && !warned[path]) {
        warned[path] = true;
        std::cerr << Escaped("pictavo: warning: " + ShownName(path) + ": " + *problem, false) << "\n";
      }
      start = end + 1;
    }
  }
}

}  // namespace

std::string NewEntryPath(const std::string& path) {
  std::string normal;
  size_t start = 0;
  if (!path.empty() && IsSeparator(path[0])) start = 1;
  while (start <= path.size()) {
    const size_t end = std::min(StoredNames().FindSeparator(path, start), path.size());
    const std::string name = path.substr(start, end - start);
    const bool last = end >= path.size() || end + 1 == path.size();
    if (name.empty() || name == "." || name == "..")
      throw UsageError("invalid stored name " + QuotedName(ShownName(path)));
    if (name.size() > TDIRItem::kMaxNameLength)
      throw UsageError("the name " + QuotedName(ShownName(name)) + " is longer than 259 characters");
    normal += "\\" + name;
    if (last) break;
    start = end + 1;
  }
  return normal;
}

namespace {
void CreateChecked(const CreateOptions& o);
}  // namespace

// A storage that cannot be made is reported with the system's reason.
void RunCreate(const CreateOptions& o) {
  ToolEnv().ClearFileError();
  try {
    CreateChecked(o);
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& e) {
    const std::string system = ToolEnv().LastFileError();
    const std::string text = PlainMessage(e);
    if (text.rfind(StorageShown(o.Store) + ": ", 0) == 0) throw;
    throw Exception(StorageShown(o.Store) + ": cannot create it: " + (system.empty() ? text : system));
  }
}

namespace {
void CreateChecked(const CreateOptions& o) {
  if (!o.Force && std::filesystem::exists(o.Store)) throw Exception(StorageShown(o.Store) + ": already exists (--force replaces it)");
  if (o.Question && !o.PasswordFile) throw UsageError("--question needs --password-file");
  if (o.AnswerFile && !o.Question) throw UsageError("--answer-file needs --question");
  // The password record keeps a question only together with its answer.
  if (o.Question && !o.AnswerFile) throw UsageError("--question needs --answer-file (a question is kept only with its answer)");
  const std::string password = o.PasswordFile ? NewPassword(*o.PasswordFile, o.Store) : std::string();
  if (o.PasswordFile && password.empty())
    throw Exception("the password file " + QuotedName(*o.PasswordFile) + " gives an empty password");
  // The question is kept in the code page of the stored names, as the
  // Windows front ends write and show it.
  const std::optional<std::string> question = o.Question ? TryStoredName(*o.Question) : std::optional<std::string>("");
  if (!question)
    throw UsageError("the question " + QuotedName(*o.Question) + " " + NotStorableReason());
  const std::string answer = OptionalPassword(o.AnswerFile);
  // Every input is checked before a byte is written: a storage that cannot
  // be made must leave nothing behind, least of all over an older one.
  if (password.size() > kMaxPasswordLength)
    throw Exception("the password is " + std::to_string(password.size()) + " bytes long; at most " +
                     std::to_string(kMaxPasswordLength) + " are allowed");
  if (question->size() > kMaxQuestionLength)
    throw UsageError("the question is " + std::to_string(question->size()) + " bytes long; at most " +
                     std::to_string(kMaxQuestionLength) + " are allowed");
  const uint8_t type = o.Compression ? ParseCompressionType(*o.Compression) : 0;
  // Someone at a terminal who gave no password is told that none was set.
  if (password.empty() && StdinIsTerminal() && StderrIsTerminal())
    std::cerr << "pictavo: " << StorageShown(o.Store) << ": made without a password (-p - asks for one)\n";
  TellPasswordStrength(password, o.Store);
  const int64_t partSize = o.PartSize ? *o.PartSize : -1;
  if (!std::filesystem::exists(o.Store))
    return TSingleFileSystem::CreateStorage(o.Store, password, *question, answer, type, partSize, ToolEnv());
  // --force: the old storage (every part of it) is held while the new one is
  // made beside it, and replaced by it in one switch only when it is
  // complete.
  FinishInterruptedSwitch(o.Store);
  authoring::StorageFilesLock old(o.Store);
  for (const std::string& other : authoring::ClearLeftoverFolders(o.Store))
    std::cerr << "pictavo: note: " << other << ": a folder that an unfinished run left beside " << StorageShown(o.Store)
              << " (not this storage's; remove it when no pictavo runs there)\n";
  authoring::StorageSwitch work(o.Store, "create", old.Parts());
  TSingleFileSystem::CreateStorage(work.NewStorageName(), password, *question, answer, type, partSize, ToolEnv());
  for (const std::string& kept : work.Switch(old.Parts(), authoring::PartFilesOf(work.NewStorageName()),
                                             [&] { old.Release(); }))
    std::cerr << "pictavo: " << kept << " (a part of the old storage; it can be removed)\n";
}
}  // namespace

namespace {
int RunUpdate(const AddOptions& o, const CommonOptions& common);
}  // namespace

int RunAdd(const AddOptions& o, const CommonOptions& common) {
  if (o.Update) return RunUpdate(o, common);
  if (!std::filesystem::exists(o.Storage.Store))
    throw Exception(StorageShown(o.Storage.Store) + ": No such file or directory (make it with pictavo create " + StorageShown(o.Storage.Store) + ")");
  const std::vector<AddItem> items = PlanAdd(o);
  WarnOfUnusableNames(items);
  auto fs = OpenStorage(o.Storage, true);  // its password's line comes first
  const std::string filePassword = OptionalPassword(o.FilePasswordFile);
  // A password meant for the storage would otherwise be dropped in silence
  // and the files stored unprotected.
  if (o.Storage.PasswordFile && !fs->Encrypted())
    throw Exception(QuotedName(StorageShown(o.Storage.Store)) + " has no password, so --password-file protects nothing; "
                     "give a password of the stored files themselves with --file-password-file");
  const uint8_t type = o.Compression ? ParseCompressionType(*o.Compression) : fs->DefaultCompression();
  // The storage and its parts are never stored in themselves.
  const std::map<std::string, bool> own = StorageFiles(*fs, o.Storage.Store);
  // An input that is missing (or no file) is named and left out, whatever its
  // place among the others; the command fails at the end.
  int status = 0;
  std::vector<AddItem> wanted;
  for (const AddItem& item : items) {
    std::error_code error;
    if (item.Refused) {
      status = 1;  // named already
      continue;
    }
    if (item.Folder) {
      if (item.HostFile.empty()) status = 1;  // a folder that could not be read, named already
      wanted.push_back(item);
      continue;
    }
    if (item.HostFile != kStandardInput && !std::filesystem::is_regular_file(authoring::HostPath(item.HostFile), error)) {
      std::cerr << "pictavo: " << item.HostFile << ": cannot read it: " << HostFileReason(item.HostFile) << '\n';
      status = 1;
      continue;
    }
    const auto it = own.find(FileKey(item.HostFile, true));
    if (it == own.end()) {
      wanted.push_back(item);
      continue;
    }
    std::cerr << "pictavo: " << item.HostFile
              << (it->second ? ": skipped: it is the storage itself\n" : ": skipped: it is a part of the storage\n");
  }
  int64_t bytes = 0;
  int64_t files = 0;
  for (const AddItem& item : wanted) {
    if (item.Folder) continue;
    ++files;
    std::error_code error;
    const auto size = item.HostFile == kStandardInput ? 0 : std::filesystem::file_size(authoring::HostPath(item.HostFile), error);
    if (!error) bytes += static_cast<int64_t>(size);
  }
  CommandProgress progress("adding", files, bytes, ProgressWanted(common.Quiet));
  AddProgress addProgress(progress);
  authoring::FileAdder adder(*fs, type, filePassword, addProgress);
  adder.ReadInput = ReadStandardInputPiece;
  adder.OnLeftover = [&](const std::string& stored, const std::string& leftover) {
    std::cerr << "pictavo: " << fs->FileName << ": " << ShownName(stored) << " is replaced; " << leftover << '\n';
  };
  std::vector<std::string> hostFiles;
  // PackAhead never reads standard input: "" is no file, so it is left to the adder.
  for (const AddItem& item : wanted)
    hostFiles.push_back(item.HostFile == kStandardInput || item.Folder ? "" : item.HostFile);
  PackAhead ahead(std::move(hostFiles), type, kWholeWriteLimit, 0);
  // A signal lets the file being written finish or be undone, never stay
  // half-written; the files added before it stay.
  CatchInterrupts();
  try {
    for (size_t i = 0; i < wanted.size(); ++i) {
      if (InterruptSignal() != 0) throw Interrupted{};
      // An input that cannot be read or changes while it is read, or whose
      // place in the storage is taken by something else, is named and left
      // out; the others are added. A failure of the storage itself ends the
      // command.
      try {
        if (wanted[i].Folder) {
          ahead.Take(i);  // nothing was read for it
          MakeFolders(*fs, wanted[i].StoredName);
          adder.KeepFolderTime(wanted[i]);
          continue;
        }
        if (!adder.Add(wanted[i], ahead.Take(i, &addProgress))) throw Interrupted{};
      } catch (const authoring::Failure& f) {
        if (!authoring::OnlyThisInput(f)) throw WordedError(Worded(f, fs->FileName));
        progress.Wipe();
        std::cerr << "pictavo: " << Worded(f, fs->FileName) << '\n';
        status = 1;
        continue;
      }
      if (common.Verbose) progress.Say("added " + Escaped(ShownName(wanted[i].StoredName), false));
    }
  } catch (const Interrupted&) {
  }
  SaveWritten(*fs);
  if (const int signal = InterruptSignal()) {
    progress.End();
    std::cerr << "pictavo: interrupted (signal " << signal << "); the file being added was undone\n";
    return 128 + signal;
  }
  return status;
}

namespace {
using authoring::UpdateAction;

// The progress line of a refresh, its stop request (a signal), and each
// step's outcome: a failure named on standard error, with -v what was done
// on standard output.
class UpdateMessages : public authoring::UpdateProgress {
public:
  UpdateMessages(CommandProgress& line, std::string store, bool verbose)
      : FLine(line), FStore(std::move(store)), FVerbose(verbose) {}
  void StartFile() override { FLine.StartFile(); }
  void FileBytes(int64_t bytes) override { FLine.FileBytes(bytes); }
  bool Cancelled() override { return InterruptSignal() != 0; }
  void Finished(const authoring::UpdateStep& step, const authoring::Failure* failure) override {
    if (failure != nullptr) {
      if (!authoring::OnlyThisInput(*failure) && failure->What != authoring::Problem::CannotDelete) return;
      FLine.Wipe();
      std::cerr << "pictavo: " << Worded(*failure, FStore) << '\n';
      return;
    }
    if (!FVerbose) return;
    const std::string shown = Escaped(ShownName(step.Item.StoredName), false);
    switch (step.Action) {
      case UpdateAction::Add: FLine.Say("added " + shown); break;
      case UpdateAction::Replace: FLine.Say("replaced " + shown); break;
      case UpdateAction::Remove: FLine.Say("removed " + shown); break;
      case UpdateAction::Keep: FLine.Say("kept " + shown + " (no longer in the folder)"); break;
      default: break;
    }
  }

private:
  CommandProgress& FLine;
  std::string FStore;
  bool FVerbose;
};

// "s.pst: 1 file added, 2 replaced, 5 unchanged, 3 entries removed"; the
// entries a folder stands for are counted with it.
std::string UpdateSummary(const std::string& store, const authoring::UpdateReport& r, bool deleteMissing,
                          int64_t failed) {
  std::string text = store + ": " + Counted(r.Added, "file", "files") + " added, " + std::to_string(r.Replaced) +
                     " replaced, " + std::to_string(r.Unchanged) + " unchanged";
  if (deleteMissing || r.Removed > 0) text += ", " + Counted(r.Removed, "entry", "entries") + " removed";
  if (r.Kept > 0)
    text += ", " + std::to_string(r.Kept) + " kept that the folder no longer has (--delete-missing removes " +
            (r.Kept == 1 ? "it)" : "them)");
  if (failed > 0) text += ", " + std::to_string(failed) + " failed";
  return text;
}

// add --update: the plan is made on the storage opened for reading, so that
// a refresh that finds nothing to do writes nothing at all (an open for
// writing would stamp access times); only when there is work is the storage
// opened for writing, and planned again there with the sizes learned.
int RunUpdate(const AddOptions& o, const CommonOptions& common) {
  for (const std::string& file : o.Files)
    if (file == kStandardInput)
      throw UsageError("standard input (-) has no time or size to compare with a stored file: add it without --update");
  if (!std::filesystem::exists(o.Storage.Store))
    throw Exception(o.Storage.Store + ": No such file or directory (make it with pictavo create " + o.Storage.Store + ")");
  const std::vector<AddItem> items = PlanAdd(o);
  WarnOfUnusableNames(items);
  std::unique_ptr<TSingleFileSystem> fs = OpenStorage(o.Storage, false);  // its password's line comes first
  const std::string filePassword = OptionalPassword(o.FilePasswordFile);
  if (o.Storage.PasswordFile && !fs->Encrypted())
    throw Exception(QuotedName(o.Storage.Store) + " has no password, so --password-file protects nothing; "
                     "give a password of the stored files themselves with --file-password-file");
  const uint8_t type = o.Compression ? ParseCompressionType(*o.Compression) : fs->DefaultCompression();
  // Inputs named and left out here are no missing files: their stored
  // versions stay.
  const std::map<std::string, bool> own = StorageFiles(*fs, o.Storage.Store);
  std::set<std::string> leftOut;
  int status = 0;
  int64_t failed = 0;
  for (const AddItem& item : items) {
    std::error_code error;
    if (item.Refused) {
      status = 1;  // named already
      ++failed;
    } else if (item.Folder) {
      if (item.HostFile.empty()) status = 1;  // a folder that could not be read, named already
    } else if (!std::filesystem::is_regular_file(authoring::HostPath(item.HostFile), error)) {
      std::cerr << "pictavo: " << item.HostFile << ": cannot read it: " << HostFileReason(item.HostFile) << '\n';
      leftOut.insert(item.HostFile);
      status = 1;
      ++failed;
    } else if (const auto it = own.find(FileKey(item.HostFile, true)); it != own.end()) {
      std::cerr << "pictavo: " << item.HostFile
                << (it->second ? ": skipped: it is the storage itself\n" : ": skipped: it is a part of the storage\n");
      leftOut.insert(item.HostFile);
    }
  }
  authoring::UpdateOptions options;
  options.DeleteMissing = o.DeleteMissing;
  options.FilePassword = filePassword;
  options.LeaveOut = [&leftOut](const AddItem& item) { return leftOut.count(item.HostFile) != 0; };
  authoring::SizeMemo memo;
  authoring::UpdatePlan plan = authoring::PlanUpdate(*fs, items, options, &memo);
  if (plan.HasWork()) {
    const std::string password = fs->Password;
    fs.reset();
    fs = OpenStorage(o.Storage, true, &password);
    plan = authoring::PlanUpdate(*fs, items, options, &memo);
  }
  const int64_t files = plan.Count(UpdateAction::Add) + plan.Count(UpdateAction::Replace);
  CommandProgress line("updating", files, plan.Bytes(), ProgressWanted(common.Quiet));
  UpdateMessages progress(line, fs->FileName, common.Verbose);
  authoring::FileAdder adder(*fs, type, filePassword, progress);
  adder.OnLeftover = [&](const std::string& stored, const std::string& leftover) {
    std::cerr << "pictavo: " << fs->FileName << ": " << ShownName(stored) << " is replaced; " << leftover << '\n';
  };
  PackAhead ahead(authoring::UpdateFiles(plan), type, kWholeWriteLimit, 0);
  CatchInterrupts();
  authoring::UpdateReport report;
  try {
    report = authoring::RunUpdate(*fs, plan, adder, progress, [&](size_t i) { return ahead.Take(i, &progress); });
  } catch (const authoring::Failure& f) {
    throw WordedError(Worded(f, fs->FileName));
  }
  if (!fs->ReadOnly) SaveWritten(*fs);
  if (const int signal = InterruptSignal()) {
    line.End();
    std::cerr << "pictavo: interrupted (signal " << signal << "); the file being added was undone\n";
    return 128 + signal;
  }
  line.End();
  if (report.Failed > 0) status = 1;
  std::cout << UpdateSummary(o.Storage.Store, report, o.DeleteMissing, failed + report.Failed) << '\n';
  return status;
}
}  // namespace

void RunMkdir(const MkdirOptions& o) {
  const std::string path = NewEntryPath(o.Folder);
  auto fs = OpenStorage(o.Storage, true);
  if (o.Parents) {
    MakeFolders(*fs, path);
  } else {
    if (FindEntry(*fs, path) >= 0) throw Exception(ShownName(path) + ": already exists in the storage");
    RequireFolder(*fs, ParentPath(path));
    MakeFolder(*fs, path, o.Folder);
  }
  SaveWritten(*fs);
}

namespace {
// -v of rm: each entry a removal deletes, a folder's contents before it, is
// named once it is gone (the next one begins only then).
class RemovalList : public authoring::Progress {
public:
  explicit RemovalList(bool verbose) : FVerbose(verbose) {}
  void Current(const std::string& entry) override { FPending = entry; }
  void Advance(int64_t) override {
    if (FVerbose && !FPending.empty()) std::cout << "removed " << Escaped(ShownName(FPending), false) << '\n';
    FPending.clear();
  }

private:
  bool FVerbose;
  std::string FPending;
};
}  // namespace

int RunRemove(const RemoveOptions& o, const CommonOptions& common) {
  auto fs = OpenStorage(o.Storage, true);
  const std::vector<std::string> names = ExpandNames(*fs, o.Names);
  int status = 0;
  for (const std::string& name : names) {
    const int32_t n = FindEntry(*fs, name);
    std::string problem;
    if (n == kDirRoot)
      problem = "the root folder cannot be removed";
    else if (n < 0)
      problem = ShownName(name) +
                (HasWildcard(name) ? ": matches nothing in the storage" : ": no such file or folder in the storage");
    else if (fs->EntryInfo(n).IsFolder() && !fs->FolderEntries(name).empty() && !o.Recursive)
      problem = ShownName(name) + ": the folder is not empty (rm -r removes it with its contents)";
    else {
      try {
        bool removed = true;
        RemovalList removals(common.Verbose);
        try {
          authoring::DeleteTree(*fs, name, &removals);
        } catch (const authoring::Failure& f) {
          if (f.Subject != name) throw WordedError(Worded(f, fs->FileName));
          removed = false;
        }
        if (!removed) problem = ShownName(name) + ": cannot remove it";
      } catch (const std::exception& e) {
        problem = e.what();
      }
    }
    if (!problem.empty()) {
      std::cerr << "pictavo: " << problem << '\n';
      status = 1;
    }
  }
  SaveWritten(*fs);
  return status;
}

}  // namespace pictavo::tool
