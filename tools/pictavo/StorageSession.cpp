#include "tools/pictavo/StorageSession.h"

#include "common/Error.h"
#include "storage/engine/dirmanager/DIRManager.h"
#include "storage/engine/directory/TSearchRec.h"
#include "storage/engine/pages/PageFileManager.h"
#include "tools/pictavo/FileReplace.h"
#include "tools/pictavo/PasswordInput.h"

namespace pictavo::tool {

namespace {
// Ends a directory search whatever its outcome: the engine keeps a search
// slot from FindFirst until FindClose.
class SearchGuard {
public:
  explicit SearchGuard(TSingleFileSystem& fs) : FFs(fs) {}
  ~SearchGuard() { FFs.FindClose(Rec); }
  SearchGuard(const SearchGuard&) = delete;
  SearchGuard& operator=(const SearchGuard&) = delete;
  TSearchRec Rec;

private:
  TSingleFileSystem& FFs;
};

std::string TrimTrailingSeparator(std::string path) {
  if (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
  return path;
}
}  // namespace

std::unique_ptr<TSingleFileSystem> OpenStorage(const StorageOptions& options, bool writable) {
  const std::string password = StoragePassword(options.Store, options.PasswordFile);
  return std::make_unique<TSingleFileSystem>(options.Store, writable ? kReadWriteExclusive : kReadOnly, password);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool EndsWithSeparator(const std::string& path) { return !path.empty() && IsSeparator(path.back()); }

bool IsRootPath(const std::string& path) { return path.empty() || (path.size() == 1 && IsSeparator(path[0])); }

std::string JoinStoragePath(const std::string& folder, const std::string& name) {
  if (IsRootPath(folder)) return "\\" + name;
  return TrimTrailingSeparator(folder) + "\\" + name;
}

std::string ParentPath(const std::string& path) {
  const std::string trimmed = TrimTrailingSeparator(path);
  const size_t at = trimmed.find_last_of("\\/");
  if (at == std::string::npos || at == 0) return "\\";
  return trimmed.substr(0, at);
}

std::string LastName(const std::string& path) {
  const std::string trimmed = TrimTrailingSeparator(path);
  const size_t at = trimmed.find_last_of("\\/");
  return at == std::string::npos ? trimmed : trimmed.substr(at + 1);
}

int32_t FindEntry(TSingleFileSystem& fs, const std::string& path) {
  if (IsRootPath(path)) return kDirRoot;
  return fs.Directory().FindPath(path);
}

void RequireFolder(TSingleFileSystem& fs, const std::string& path) {
  const int32_t n = FindEntry(fs, path);
  if (n == kDirRoot) return;
  if (n < 0) throw Exception("no folder " + QuotedName(path) + " in the storage");
  if (!IsFolder(fs.Directory().ReadItem(n))) throw Exception(QuotedName(path) + " is not a folder");
}

std::vector<FolderEntry> ListFolder(TSingleFileSystem& fs, const std::string& folder) {
  const std::string pattern = IsRootPath(folder) ? "*.*" : JoinStoragePath(folder, "*.*");
  std::vector<FolderEntry> entries;
  SearchGuard search(fs);
  for (int32_t r = fs.FindFirst(pattern, 63, search.Rec); r == 0; r = fs.FindNext(search.Rec))
    entries.push_back({search.Rec.Name, static_cast<uint32_t>(search.Rec.Attributes)});
  return entries;
}

std::vector<std::string> EntryComponents(TSingleFileSystem& fs, int32_t entryNo) {
  std::vector<std::string> reversed;
  const int32_t count = fs.Directory().ItemCount();
  // Each step goes one folder up; more steps than entries means a cycle.
  for (int32_t n = entryNo, steps = 0; n != kDirRoot; ++steps) {
    if (n < 0 || n >= count || steps > count)
      throw Exception("the folders above entry " + std::to_string(entryNo) + " do not lead to the root");
    const TDIRItem entry = fs.Directory().ReadItem(n);
    const std::string name(entry.Name());
    if (!IsSafeLocalName(name)) throw Exception("the stored name " + QuotedName(name) + " is not a safe file name");
    reversed.push_back(name);
    n = entry.ParentID;
  }
  return {reversed.rbegin(), reversed.rend()};
}

bool IsSafeLocalName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
#ifdef _WIN32
  const char* forbidden = "\\/:";
#else
  const char* forbidden = "\\/";
#endif
  return name.find_first_of(forbidden) == std::string::npos && name.find('\0') == std::string::npos;
}

std::map<std::string, bool> StorageFiles(TSingleFileSystem& fs, const std::string& store) {
  std::map<std::string, bool> files;
  const std::string first = FileKey(store, true);
  if (!first.empty()) files[first] = true;
  TSFSHugeFile& container = *fs.PageFile().Container;
  for (size_t i = 0; i < container.PartCount(); ++i) {
    const std::string key = FileKey(container.Part(i).FileName(), true);
    if (!key.empty()) files.emplace(key, i == 0);
  }
  return files;
}

}  // namespace pictavo::tool
