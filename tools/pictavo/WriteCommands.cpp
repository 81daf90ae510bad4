// The commands that change a storage: create, add, mkdir and rm.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "common/Error.h"
#include "compression/block/BlockCompression.h"
#include "storage/engine/dirmanager/DIRManager.h"
#include "storage/engine/pages/PageFileManager.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "storage/filesystem/streams/SFSUserFileStream.h"
#include "tools/pictavo/Commands.h"
#include "tools/pictavo/PackAhead.h"
#include "tools/pictavo/PasswordInput.h"
#include "tools/pictavo/ProgressBar.h"
#include "tools/pictavo/StorageSession.h"

namespace pictavo::tool {

namespace {
// The file system object fixes these for every storage it makes.
constexpr int32_t kPageSize = 4096;
constexpr int32_t kExtentPageCount = 8;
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

// One host file and the stored name it goes to.
struct AddItem {
  std::string HostFile;
  std::string StoredName;
};

std::string HostBaseName(const std::string& file) {
  const std::string base = std::filesystem::path(file).filename().string();
  if (base.empty() || base == "." || base == "..")
    throw UsageError("cannot take a stored name from " + QuotedName(file) + "; give one with --name");
  if (base.find('\\') != std::string::npos)
    throw UsageError("the file name " + QuotedName(base) + " holds a backslash, a separator in a storage; give "
                     "the stored name with --name");
  return base;
}

std::vector<AddItem> PlanAdd(const AddOptions& options) {
  if (options.Name && !EndsWithSeparator(*options.Name) && options.Files.size() > 1)
    throw UsageError("--name names one stored file; end it with a separator to put several files in a folder");
  std::vector<AddItem> items;
  for (const std::string& file : options.Files) {
    std::string name;
    if (!options.Name)
      name = HostBaseName(file);
    else if (EndsWithSeparator(*options.Name))
      name = JoinStoragePath(*options.Name, HostBaseName(file));
    else
      name = *options.Name;
    items.push_back({file, NewEntryPath(name)});
  }
  return items;
}

// The target must not be a folder: replacing it would orphan what it holds.
void CheckTarget(TSingleFileSystem& fs, const std::string& name) {
  RequireFolder(fs, ParentPath(name));
  const int32_t n = FindEntry(fs, name);
  if (n >= 0 && IsFolder(fs.Directory().ReadItem(n)))
    throw Exception(QuotedName(name) + " is a folder in the storage; a file cannot replace it");
}

// A plain stored file that begins with the compressed-file signature would
// read back as a compressed one.
void CheckStorablePlain(std::ifstream& in, int64_t size, const std::string& file) {
  char head[4] = {};
  in.read(head, 4);
  in.clear();
  in.seekg(0);
  if (size >= 128 && std::string(head, 4) == "AACS")
    throw Exception("cannot store " + QuotedName(file) +
                    " uncompressed: it begins with the compressed-file signature \"AACS\"; choose a compression type");
}

class FileAdder {
public:
  FileAdder(TSingleFileSystem& fs, uint8_t type, std::string password, bool progress)
      : FFs(fs), FType(type), FPassword(std::move(password)), FProgress(progress) {}

  // packed: the file read and packed ahead, or not Ready to add it here.
  void Add(const AddItem& item, PackAhead::File packed) {
    CheckTarget(FFs, item.StoredName);
    if (packed.Ready) return AddPacked(item, std::move(packed));
    std::ifstream in(item.HostFile, std::ios::binary);
    std::error_code error;
    const auto size = std::filesystem::file_size(item.HostFile, error);
    if (!in || error || !std::filesystem::is_regular_file(item.HostFile))
      throw Exception("cannot read " + QuotedName(item.HostFile));
    const auto total = static_cast<int64_t>(size);
    if (FType == 0) CheckStorablePlain(in, total, item.HostFile);
    try {
      Write(in, total, item);
    } catch (...) {
      // A stored file cut short must not stand in for the file.
      FFs.DeleteFile(item.StoredName);
      throw;
    }
  }

private:
  Exception WriteStopped(const AddItem& item, int64_t stored) const {
    return Exception("writing " + QuotedName(item.StoredName) + " stopped after " + std::to_string(stored) +
                     " bytes (engine code " + std::to_string(FFs.LastError) + ")");
  }

  void AddPacked(const AddItem& item, PackAhead::File packed) {
    if (packed.Error) std::rethrow_exception(packed.Error);
    ProgressBar bar("adding " + item.StoredName, FProgress);
    try {
      TSFSFileStream stream(&FFs, item.StoredName, kModeCreate, FPassword, "", "", FType);
      if (packed.Size == 0) return;
      stream.Stream().OnProgress = [&bar](TStream&, double percent) { bar.Update(percent / 100.0); };
      const int32_t written = stream.Stream().WritePacked(packed.Data.get(), static_cast<int32_t>(packed.Size),
                                                          std::move(packed.Blocks));
      if (written != packed.Size) throw WriteStopped(item, std::max(written, 0));
    } catch (...) {
      FFs.DeleteFile(item.StoredName);
      throw;
    }
  }

  std::unique_ptr<TStream> CreateStream(const std::string& name, ProgressBar& bar, const int64_t& done,
                                        const int64_t& piece, int64_t total) {
    // Type 0 asks the compressed stream for the storage's default; a plain
    // file is made through the raw stream instead.
    if (FType == 0) return std::make_unique<TSFSUserFileStream>(&FFs, name, kModeCreate, FPassword);
    auto stream = std::make_unique<TSFSFileStream>(&FFs, name, kModeCreate, FPassword, "", "", FType);
    stream->Stream().SetThreads(0);  // compress the blocks of each write on every core
    stream->OnProgress = [&bar, &done, &piece, total](TStream&, double percent) {
      if (total > 0) bar.Update((static_cast<double>(done) + piece * percent / 100.0) / static_cast<double>(total));
    };
    return stream;
  }

  void Write(std::ifstream& in, int64_t total, const AddItem& item) {
    ProgressBar bar("adding " + item.StoredName, FProgress);
    int64_t done = 0;
    int64_t piece = 0;
    std::unique_ptr<TStream> stream = CreateStream(item.StoredName, bar, done, piece, total);
    const int64_t pieceLimit = total <= kWholeWriteLimit ? kWholeWriteLimit : PieceSize(FType);
    std::vector<char> buffer(static_cast<size_t>(std::min(total, pieceLimit)));
    while (done < total) {
      piece = std::min(total - done, pieceLimit);
      if (!in.read(buffer.data(), piece)) throw Exception("cannot read " + QuotedName(item.HostFile));
      const int32_t written = stream->Write(buffer.data(), static_cast<int32_t>(piece));
      if (written != piece) throw WriteStopped(item, done + std::max(written, 0));
      done += piece;
      bar.Update(static_cast<double>(done) / static_cast<double>(total));
    }
  }

  TSingleFileSystem& FFs;
  uint8_t FType;
  std::string FPassword;
  bool FProgress;
};

void CreateSplit(const CreateOptions& o, const std::string& password, const std::string& question,
                 const std::string& answer, uint8_t type) {
  // The file system object always creates with the volume's part size; the
  // page file manager takes a part size of its own. Later opens read it back
  // from the first part header.
  TPageFileManager pageFile(o.Store, kModeCreate, password, question, answer, false, kPageSize, kExtentPageCount,
                            *o.PartSize);
  pageFile.Header.SetDefaultCompression(type);
  pageFile.SaveHeader();
}
}  // namespace

std::string NewEntryPath(const std::string& path) {
  std::string normal;
  size_t start = 0;
  if (!path.empty() && IsSeparator(path[0])) start = 1;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string name = path.substr(start, end - start);
    const bool last = end >= path.size() || end + 1 == path.size();
    if (name.empty() || name == "." || name == "..")
      throw UsageError("invalid stored name " + QuotedName(path));
    if (name.size() > TDIRItem::kMaxNameLength)
      throw UsageError("the name " + QuotedName(name) + " is longer than 259 characters");
    normal += "\\" + name;
    if (last) break;
    start = end + 1;
  }
  return normal;
}

void RunCreate(const CreateOptions& o) {
  if (!o.Force && std::filesystem::exists(o.Store))
    throw Exception(QuotedName(o.Store) + " already exists (--force replaces it)");
  if (o.Question && !o.PasswordFile) throw UsageError("--question needs --password-file");
  if (o.AnswerFile && !o.Question) throw UsageError("--answer-file needs --question");
  const std::string password = OptionalPassword(o.PasswordFile);
  if (o.PasswordFile && password.empty())
    throw Exception("the password file " + QuotedName(*o.PasswordFile) + " gives an empty password");
  const std::string question = o.Question.value_or("");
  const std::string answer = OptionalPassword(o.AnswerFile);
  const uint8_t type = o.Compression ? ParseCompressionType(*o.Compression) : 0;
  if (o.PartSize)
    CreateSplit(o, password, question, answer, type);
  else
    TSingleFileSystem(o.Store, kModeCreate, password, question, answer, type);
}

void RunAdd(const AddOptions& o, const CommonOptions& common) {
  const std::vector<AddItem> items = PlanAdd(o);
  const std::string filePassword = OptionalPassword(o.FilePasswordFile);
  auto fs = OpenStorage(o.Storage, true);
  const uint8_t type = o.Compression ? ParseCompressionType(*o.Compression) : fs->DefaultCompression();
  FileAdder adder(*fs, type, filePassword, ProgressWanted(common.Quiet));
  std::vector<std::string> hostFiles;
  for (const AddItem& item : items) hostFiles.push_back(item.HostFile);
  PackAhead ahead(std::move(hostFiles), type, kWholeWriteLimit, 0);
  for (size_t i = 0; i < items.size(); ++i) adder.Add(items[i], ahead.Take(i));
}

void RunMkdir(const MkdirOptions& o) {
  const std::string path = NewEntryPath(o.Folder);
  auto fs = OpenStorage(o.Storage, true);
  if (FindEntry(*fs, path) >= 0) throw Exception(QuotedName(o.Folder) + " already exists in the storage");
  RequireFolder(*fs, ParentPath(path));
  TDIRManager& directory = fs->Directory();
  const int32_t n = directory.CreateItem(path, "", "", "");
  if (n < 0)
    throw Exception("cannot create the folder " + QuotedName(o.Folder) + " (engine code " +
                    std::to_string(directory.LastError) + ")");
  // A folder owns no pages and cannot be opened as a file.
  TDIRItem entry = directory.ReadItem(n);
  entry.Attributes = kAttrFolder;
  entry.NoOpen = 1;
  directory.WriteItem(n, entry);
}

int RunRemove(const RemoveOptions& o) {
  auto fs = OpenStorage(o.Storage, true);
  int status = 0;
  for (const std::string& name : o.Names) {
    const int32_t n = FindEntry(*fs, name);
    std::string problem;
    if (n == kDirRoot)
      problem = "the root folder cannot be removed";
    else if (n < 0)
      problem = "no " + QuotedName(name) + " in the storage";
    else if (IsFolder(fs->Directory().ReadItem(n)) && !ListFolder(*fs, name).empty())
      problem = "the folder " + QuotedName(name) + " is not empty";
    else if (!fs->DeleteFile(name))
      problem = "cannot remove " + QuotedName(name);
    if (!problem.empty()) {
      std::cerr << "pictavo: " << problem << '\n';
      status = 1;
    }
  }
  return status;
}

}  // namespace pictavo::tool
