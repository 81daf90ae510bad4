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
#include <sstream>
#include <vector>

#include "authoring/StorageSwitch.h"
#include "common/Error.h"
#include "compression/block/BlockCompression.h"
#include "storage/engine/crypto/PasswordRecord.h"
#include "storage/engine/platform/EnginePlatform.h"
#include "storage/files/PlatformFile.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "storage/filesystem/streams/SFSUserFileStream.h"
#include "tools/pictavo/Commands.h"
#include "tools/pictavo/Console.h"
#include "tools/pictavo/FileReplace.h"
#include "tools/pictavo/Messages.h"
#include "tools/pictavo/NameWarnings.h"
#include "tools/pictavo/PackAhead.h"
#include "tools/pictavo/PasswordInput.h"
#include "tools/pictavo/ProgressBar.h"
#include "tools/pictavo/StorageSession.h"
#include "tools/pictavo/StoredNames.h"

namespace pictavo::tool {

namespace {
// add writes a file of at most this size with one stream Write, and a larger
// file in pieces of whole compression blocks that fit in this size, so that
// where its pages and blocks land never depends on a buffer size.
constexpr int64_t kWholeWriteLimit = 64 * 1024 * 1024;

std::string OptionalPassword(const std::optional<std::string>& file) {
  return file ? ReadPasswordFile(*file) : std::string();
}

int64_t PieceSize(uint8_t type) {
  if (type == 0) return kWholeWriteLimit;
  const int64_t block = BlockSizeForType(type);
  return std::max<int64_t>(block, kWholeWriteLimit / block * block);
}

// The input name that stands for standard input.
const std::string kStandardInput = "-";
// Why a file to add cannot be read, in the system's words where it has them.
std::string HostFileReason(const std::string& file) {
  const int code = errno;
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  if (!std::filesystem::exists(status)) return "No such file or directory";
  if (std::filesystem::is_directory(status)) return "Is a directory";
  if (!std::filesystem::is_regular_file(status)) return "not a regular file";
  return code != 0 ? std::strerror(code) : "read error";
}

// One host file and the stored name it goes to; a folder of a tree being
// added becomes a stored folder (so that empty ones are kept too).
struct AddItem {
  std::string HostFile;
  std::string StoredName;
  bool Folder = false;
  bool Refused = false;  // its name has no place in the code page: named, left out
};

// A host file or folder whose name the storage's code page cannot hold is
// named and left out, as a missing input is; the others are added.
void SayRefused(const std::string& hostFile) {
  std::cerr << "pictavo: " << hostFile << ": skipped: its name " << NotStorableReason() << '\n';
}

std::string HostBaseName(const std::string& file) {
  std::filesystem::path path(file);
  if (path.filename().empty() && path.has_parent_path()) path = path.parent_path();  // "photos/"
  const std::string base = path.filename().string();
  if (base.empty() || base == "." || base == "..")
    throw UsageError("cannot take a stored name from " + QuotedName(file) + "; give one with --name");
  if (base.find('\\') != std::string::npos)
    throw UsageError("the file name " + QuotedName(base) + " holds a backslash, a separator in a storage; give "
                     "the stored name with --name");
  return base;
}

// The tree below a host folder, in name order, folders before what they
// hold. Links to folders are not followed (a link may lead back up the tree);
// they and anything that is neither file nor folder are named and left out.
// A tree deeper than this is taken for a loop the link test cannot see (a
// junction on Windows) and is not walked further.
constexpr int kMaxTreeDepth = 100;

void PlanTree(const std::filesystem::path& folder, const std::string& stored, std::vector<AddItem>& items,
              int depth = 0) {
  const size_t self = items.size();
  items.push_back({folder.string(), stored, true});
  std::error_code error;
  if (depth >= kMaxTreeDepth) {
    std::cerr << "pictavo: " << folder.string() << ": not read: folders nested " << kMaxTreeDepth
              << " deep (a link that leads back up?)\n";
    items.back().HostFile.clear();
    return;
  }
  std::vector<std::filesystem::directory_entry> entries;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    entries.push_back(*it);
  if (error) {
    std::cerr << "pictavo: " << folder.string() << ": cannot read the folder: " << error.message() << '\n';
    items.back().HostFile.clear();  // marks the tree as incomplete (exit 1)
    return;
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });
  for (const auto& e : entries) {
    const std::optional<std::string> own = TryStoredName(HostBaseName(e.path().string()));
    if (!own) {
      SayRefused(e.path().string());
      items[self].HostFile.clear();  // marks the tree as incomplete (exit 1)
      continue;
    }
    const std::string name = JoinStoragePath(stored, *own);
    const auto link = e.symlink_status(error);
    if (std::filesystem::is_directory(link))
      PlanTree(e.path(), name, items, depth + 1);
    else if (std::filesystem::is_symlink(link) && std::filesystem::is_directory(e.status(error)))
      std::cerr << "pictavo: " << e.path().string() << ": skipped: a link to a folder is not followed\n";
    else
      items.push_back({e.path().string(), name});
  }
}

std::vector<AddItem> PlanAdd(const AddOptions& options) {
  if (options.Name && !EndsWithSeparator(*options.Name) && options.Files.size() > 1)
    throw UsageError("--name names one stored file; end it with a separator to put several files in a folder");
  std::vector<AddItem> items;
  for (const std::string& file : options.Files) {
    if (file == kStandardInput) {
      if (!options.Name || EndsWithSeparator(*options.Name))
        throw UsageError("standard input (-) has no name of its own: give its stored name with --name");
      if (options.Storage.PasswordFile == kStandardInput || options.FilePasswordFile == kStandardInput)
        throw UsageError("standard input (-) cannot give both a password and the file to add");
    }
    std::string name;
    if (!options.Name || EndsWithSeparator(*options.Name)) {
      const std::optional<std::string> own = TryStoredName(HostBaseName(file));
      if (!own) {
        SayRefused(file);
        items.push_back({file, "", false, true});
        continue;
      }
      name = options.Name ? JoinStoragePath(*options.Name, *own) : *own;
    } else {
      name = *options.Name;
    }
    std::error_code error;
    if (file != kStandardInput && std::filesystem::is_directory(file, error))
      PlanTree(file, NewEntryPath(name), items);
    else
      items.push_back({file, NewEntryPath(name)});
  }
  // Stored names are compared without regard to case: two inputs that land
  // on one stored name would leave only the last of them.
  std::map<std::string, const AddItem*> seen;
  for (const AddItem& item : items) {
    if (item.Refused) continue;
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

// Makes the folders of a path that do not exist yet, from the top down. A
// component that is a file is found before anything is made: below an
// existing component every one is new.
void MakeFolders(TSingleFileSystem& fs, const std::string& path) {
  if (IsRootPath(path)) return;
  const std::string normal = NewEntryPath(path);  // "\a\b"
  for (size_t end = 1; end <= normal.size(); ++end) {
    end = std::min(StoredNames().FindSeparator(normal, end), normal.size());
    const std::string prefix = normal.substr(0, end);
    const int32_t n = FindEntry(fs, prefix);
    if (n < 0 && n != kDirRoot)
      MakeFolder(fs, prefix, prefix.substr(1));
    else if (n != kDirRoot && !fs.EntryInfo(n).IsFolder())
      throw Exception(QuotedName(ShownName(prefix)) + " is not a folder");
  }
}

// Removes what a folder holds, the folders in it with their contents first.
void RemoveContents(TSingleFileSystem& fs, const std::string& folder) {
  for (const EntryDetails& e : fs.FolderEntries(folder)) {
    const std::string path = JoinStoragePath(folder, e.Name);
    if (e.IsFolder()) RemoveContents(fs, path);
    if (!fs.DeleteFile(path)) throw Exception("cannot remove " + QuotedName(ShownName(path)));
  }
}

// The target must not be a folder: replacing it would orphan what it holds.
// Missing folders above it are made.
void CheckTarget(TSingleFileSystem& fs, const std::string& name) {
  MakeFolders(fs, ParentPath(name));
  const int32_t n = FindEntry(fs, name);
  if (n >= 0 && fs.EntryInfo(n).IsFolder())
    throw Exception(ShownName(name) + ": is a folder in the storage; a file cannot replace it");
}

// A plain stored file that begins with the compressed-file signature would
// read back as a compressed one.
void CheckStorablePlain(std::istream& in, int64_t size, const std::string& file) {
  char head[4] = {};
  in.read(head, 4);
  in.clear();
  in.seekg(0);
  if (size >= 128 && std::string(head, 4) == "AACS")
    throw Exception("cannot store " + QuotedName(file) +
                    " uncompressed: it begins with the compressed-file signature \"AACS\"; choose a compression type");
}

// A signal asked add to stop: the file being written is undone.
struct Interrupted {};

class FileAdder {
public:
  FileAdder(TSingleFileSystem& fs, uint8_t type, std::string password, CommandProgress& progress)
      : FFs(fs), FType(type), FPassword(std::move(password)), FProgress(progress) {}

  // packed: the file read and packed ahead, or not Ready to add it here.
  // The new stored file is written under a name of its own in the target's
  // folder and takes the target's place only when it is whole: a failure or
  // an interruption leaves an older stored file of that name as it was, and
  // nothing half-written under the name.
  // The stored file keeps the host file's last write time; one read from
  // standard input has the time it was added.
  void Add(const AddItem& item, PackAhead::File packed) {
    CheckTarget(FFs, item.StoredName);
    const std::optional<uint64_t> writeTime =
        item.HostFile == kStandardInput ? std::nullopt : FileWriteTime(item.HostFile);
    platform::OsClearLastError();  // a failure below reports the system's reason of its own
    const std::string temporary = TemporaryName(item.StoredName);
    FProgress.StartFile();
    const bool existed = FFs.FileExists(item.StoredName);
    try {
      try {
        if (packed.Ready)
          AddPacked(temporary, item, std::move(packed));
        else if (item.HostFile == kStandardInput)
          AddFromStandardInput(temporary, item);
        else
          AddFromFile(temporary, item);
      } catch (const Exception& e) {
        // Only the new version was being written: say where, why, and what
        // the name holds.
        const std::string shown = ShownName(item.StoredName);
        std::string what = PlainMessage(e);
        if (what.rfind(shown + ":", 0) != 0 && what.rfind(item.HostFile + ":", 0) != 0) {
          const std::string system = platform::OsLastError();
          what = shown + ": cannot add it to " + FFs.FileName + ": " + (system.empty() ? what : system + " (" + what + ")");
        }
        throw Exception(what + (existed ? "; the old version of " + QuotedName(shown) + " is kept"
                                        : "; " + QuotedName(shown) + " was not added"));
      }
      Replace(temporary, item);
    } catch (...) {
      // Safe whatever failed: the temporary entry never holds the only copy
      // of the name's version (ReplaceFile). A storage that can no longer be
      // written leaves it for the next run or check --repair.
      try {
        FFs.DeleteFile(temporary);
      } catch (const std::exception&) {
      }
      throw;
    }
    // Writing stamps the time of writing; the host file's time comes last.
    if (!writeTime) return;
    try {
      FFs.FileSetWriteTime(item.StoredName, *writeTime);
    } catch (const Exception&) {
      throw Exception(ShownName(item.StoredName) + ": is replaced in " + FFs.FileName +
                      ", but its time could not be set: " + WriteFailureReason(-10));
    }
  }

private:
  // The whole temporary entry takes the target's place. A write that fails
  // on the way says which version the name kept; leftovers of a replacement
  // that happened are named, not failed.
  void Replace(const std::string& temporary, const AddItem& item) {
    std::string leftover;
    bool replaced = false;
    try {
      replaced = FFs.ReplaceFile(temporary, item.StoredName, &leftover);
    } catch (const TReplaceFailure&) {
      const std::string system = platform::OsLastError();
      throw Exception(ShownName(item.StoredName) + ": cannot replace it in " + FFs.FileName + ": " +
                      (system.empty() ? "a directory page could not be written" : system) +
                      "; the old version is kept");
    }
    if (!replaced) throw Exception(ShownName(item.StoredName) + ": cannot replace it: it is open or a folder");
    if (!leftover.empty())
      std::cerr << "pictavo: " << FFs.FileName << ": " << ShownName(item.StoredName) << " is replaced; " << leftover
                << '\n';
  }

  // A name in the target's folder that no entry has.
  std::string TemporaryName(const std::string& target) {
    const std::string folder = ParentPath(target);
    for (;;) {
      const std::string name = JoinStoragePath(folder, "~pictavo-new-" + std::to_string(++FTemporaryCount) + ".tmp");
      if (!FFs.FileExists(name)) return name;
    }
  }

  void AddFromFile(const std::string& temporary, const AddItem& item) {
    std::ifstream in(item.HostFile, std::ios::binary);
    std::error_code error;
    const auto size = std::filesystem::file_size(item.HostFile, error);
    if (!in || error || !std::filesystem::is_regular_file(item.HostFile))
      throw Exception(item.HostFile + ": cannot read it: " + HostFileReason(item.HostFile));
    const auto total = static_cast<int64_t>(size);
    if (FType == 0) CheckStorablePlain(in, total, item.HostFile);
    Write(in, total, temporary, item);
  }

  // Standard input is read to its end first, so that it is stored exactly as
  // a file of the same bytes would be.
  void AddFromStandardInput(const std::string& temporary, const AddItem& item) {
    UseBinaryStandardStreams();
    std::string data;
    char buffer[64 * 1024];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) data.append(buffer, n);
    if (std::ferror(stdin)) throw Exception("cannot read standard input");
    const auto total = static_cast<int64_t>(data.size());
    std::istringstream in(std::move(data));
    if (FType == 0) CheckStorablePlain(in, total, "standard input");
    Write(in, total, temporary, item);
  }

  Exception WriteStopped(const AddItem& item, int64_t stored) const {
    return Exception(ShownName(item.StoredName) + ": cannot add it to " + FFs.FileName + ": " +
                     WriteFailureReason(FFs.LastError) + " (stopped after " + Counted(stored, "byte", "bytes") + ")");
  }

  void AddPacked(const std::string& temporary, const AddItem& item, PackAhead::File packed) {
    if (packed.Error) std::rethrow_exception(packed.Error);
    TSFSFileStream stream(&FFs, temporary, kModeCreate, FPassword, "", "", FType);
    if (packed.Size == 0) return;
    const int64_t size = packed.Size;
    stream.Stream().OnProgress = [this, size](TStream&, double percent) {
      FProgress.FileBytes(static_cast<int64_t>(static_cast<double>(size) * percent / 100.0));
    };
    const int32_t written = stream.Stream().WritePacked(packed.Data.get(), static_cast<int32_t>(packed.Size),
                                                        std::move(packed.Blocks));
    if (written != packed.Size) throw WriteStopped(item, std::max(written, 0));
  }

  std::unique_ptr<TStream> CreateStream(const std::string& name, const int64_t& done, const int64_t& piece) {
    // Type 0 asks the compressed stream for the storage's default; a plain
    // file is made through the raw stream instead.
    if (FType == 0) return std::make_unique<TSFSUserFileStream>(&FFs, name, kModeCreate, FPassword);
    auto stream = std::make_unique<TSFSFileStream>(&FFs, name, kModeCreate, FPassword, "", "", FType);
    stream->Stream().SetThreads(0);  // compress the blocks of each write on every core
    stream->OnProgress = [this, &done, &piece](TStream&, double percent) {
      FProgress.FileBytes(done + static_cast<int64_t>(static_cast<double>(piece) * percent / 100.0));
    };
    return stream;
  }

  void Write(std::istream& in, int64_t total, const std::string& temporary, const AddItem& item) {
    int64_t done = 0;
    int64_t piece = 0;
    std::unique_ptr<TStream> stream = CreateStream(temporary, done, piece);
    const int64_t pieceLimit = total <= kWholeWriteLimit ? kWholeWriteLimit : PieceSize(FType);
    std::vector<char> buffer(static_cast<size_t>(std::min(total, pieceLimit)));
    while (done < total) {
      piece = std::min(total - done, pieceLimit);
      if (!in.read(buffer.data(), piece))
        throw Exception(item.HostFile + ": cannot read it: " + HostFileReason(item.HostFile));
      const int32_t written = stream->Write(buffer.data(), static_cast<int32_t>(piece));
      if (written != piece) throw WriteStopped(item, done + std::max(written, 0));
      done += piece;
      if (done < total && InterruptSignal() != 0) throw Interrupted{};
      FProgress.FileBytes(done);
    }
  }

  TSingleFileSystem& FFs;
  uint8_t FType;
  std::string FPassword;
  CommandProgress& FProgress;
  int FTemporaryCount = 0;
};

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
  platform::OsClearLastError();
  try {
    CreateChecked(o);
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& e) {
    const std::string system = platform::OsLastError();
    const std::string text = PlainMessage(e);
    if (text.rfind(o.Store + ": ", 0) == 0) throw;
    throw Exception(o.Store + ": cannot create it: " + (system.empty() ? text : system));
  }
}

namespace {
void CreateChecked(const CreateOptions& o) {
  if (!o.Force && std::filesystem::exists(o.Store)) throw Exception(o.Store + ": already exists (--force replaces it)");
  if (o.Question && !o.PasswordFile) throw UsageError("--question needs --password-file");
  if (o.AnswerFile && !o.Question) throw UsageError("--answer-file needs --question");
  const std::string password = o.PasswordFile ? NewPassword(*o.PasswordFile, o.Store) : std::string();
  if (o.PasswordFile && password.empty())
    throw Exception("the password file " + QuotedName(*o.PasswordFile) + " gives an empty password");
  const std::string question = o.Question.value_or("");
  const std::string answer = OptionalPassword(o.AnswerFile);
  // Every input is checked before a byte is written: a storage that cannot
  // be made must leave nothing behind, least of all over an older one.
  if (password.size() > kMaxPasswordLength)
    throw UsageError("the password is " + std::to_string(password.size()) + " bytes long; at most " +
                     std::to_string(kMaxPasswordLength) + " are allowed");
  if (question.size() > kMaxQuestionLength)
    throw UsageError("the question is " + std::to_string(question.size()) + " bytes long; at most " +
                     std::to_string(kMaxQuestionLength) + " are allowed");
  const uint8_t type = o.Compression ? ParseCompressionType(*o.Compression) : 0;
  // Someone at a terminal who gave no password is told that none was set.
  if (password.empty() && StdinIsTerminal() && StderrIsTerminal())
    std::cerr << "pictavo: " << o.Store << ": made without a password (-p - asks for one)\n";
  const int64_t partSize = o.PartSize ? *o.PartSize : -1;
  if (!std::filesystem::exists(o.Store))
    return TSingleFileSystem::CreateStorage(o.Store, password, question, answer, type, partSize);
  // --force: the old storage (every part of it) is held while the new one is
  // made beside it, and replaced by it in one switch only when it is
  // complete.
  FinishInterruptedSwitch(o.Store);
  authoring::StorageFilesLock old(o.Store);
  for (const std::string& other : authoring::ClearLeftoverFolders(o.Store))
    std::cerr << "pictavo: note: " << other << ": a folder that an unfinished run left beside " << o.Store
              << " (not this storage's; remove it when no pictavo runs there)\n";
  authoring::StorageSwitch work(o.Store, "create", old.Parts());
  TSingleFileSystem::CreateStorage(work.NewStorageName(), password, question, answer, type, partSize);
  for (const std::string& kept : work.Switch(old.Parts(), authoring::PartFilesOf(work.NewStorageName()),
                                             [&] { old.Release(); }))
    std::cerr << "pictavo: " << kept << " (a part of the old storage; it can be removed)\n";
}
}  // namespace

int RunAdd(const AddOptions& o, const CommonOptions& common) {
  if (!std::filesystem::exists(o.Storage.Store))
    throw Exception(o.Storage.Store + ": No such file or directory (make it with pictavo create " + o.Storage.Store + ")");
  const std::vector<AddItem> items = PlanAdd(o);
  WarnOfUnusableNames(items);
  auto fs = OpenStorage(o.Storage, true);  // its password's line comes first
  const std::string filePassword = OptionalPassword(o.FilePasswordFile);
  // A password meant for the storage would otherwise be dropped in silence
  // and the files stored unprotected.
  if (o.Storage.PasswordFile && !fs->Encrypted())
    throw UsageError(QuotedName(o.Storage.Store) + " has no password, so --password-file protects nothing; "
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
    if (item.HostFile != kStandardInput && !std::filesystem::is_regular_file(item.HostFile, error)) {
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
    const auto size = item.HostFile == kStandardInput ? 0 : std::filesystem::file_size(item.HostFile, error);
    if (!error) bytes += static_cast<int64_t>(size);
  }
  CommandProgress progress("adding", files, bytes, ProgressWanted(common.Quiet));
  FileAdder adder(*fs, type, filePassword, progress);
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
      if (wanted[i].Folder) {
        ahead.Take(i);  // nothing was read for it
        MakeFolders(*fs, wanted[i].StoredName);
        continue;
      }
      adder.Add(wanted[i], ahead.Take(i));
      if (common.Verbose) progress.Say("added " + Escaped(ShownName(wanted[i].StoredName), false));
    }
  } catch (const Interrupted&) {
  }
  SaveWritten(*fs);
  if (const int signal = InterruptSignal()) {
    std::cerr << "pictavo: interrupted (signal " << signal << "); the file being added was undone\n";
    return 128 + signal;
  }
  return status;
}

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
        if (fs->EntryInfo(n).IsFolder()) RemoveContents(*fs, name);
        if (!fs->DeleteFile(name))
          problem = ShownName(name) + ": cannot remove it";
        else if (common.Verbose)
          std::cout << "removed " << Escaped(ShownName(name), false) << '\n';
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
