/*
 * Keeps extraction from writing over the open storage and settles what happens to a file already
 * at a target. StorageFiles builds the key map that IsOwnFile searches, and CheckExtractTarget
 * turns a match into a Failure. Replaces works apart from these, its only lasting state being the
 * caller's policy.
 */
#include "authoring/Extraction.h"

#include "authoring/Failure.h"
#include "authoring/HostFiles.h"

namespace pictavo::authoring {

OwnFiles StorageFiles(TSingleFileSystem& fs, const std::string& store) {
  OwnFiles files;
  // The engine's names of the storage and its parts, as it opens them.
  const std::string first = FileKey(EngineFilePath(store), true);
  if (!first.empty()) files[first] = true;
  const StorageLayout layout = fs.Layout();
  for (size_t i = 0; i < layout.PartFiles.size(); ++i) {
    const std::string key = FileKey(EngineFilePath(layout.PartFiles[i]), true);
    // emplace leaves an existing key alone, so the file named by store stays marked as first even
    // if it turns up again as a later part.
    if (!key.empty()) files.emplace(key, i == 0);
  }
  return files;
}

bool IsOwnFile(const OwnFiles& own, const std::filesystem::path& path, bool followLink, bool* first) {
  const auto it = own.find(FileKey(path, followLink));
  if (it == own.end()) return false;
  if (first != nullptr) *first = it->second;
  return true;
}

void CheckExtractTarget(const OwnFiles& own, const std::filesystem::path& target) {
  bool first = false;
  if (IsOwnFile(own, target, false, &first))
    throw Failure(first ? Problem::TargetIsStorage : Problem::TargetIsPart, HostPathText(target));
}

bool Replaces(const std::filesystem::path& target, Existing& policy, const AskReplace& ask, bool& quit) {
  quit = false;
  std::error_code error;
  const auto status = std::filesystem::symlink_status(target, error);
  // symlink_status does not follow links, so a dangling link, or one to a folder, still counts as
  // standing in the way.
  if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) return true;
  // Ask without a callback comes out as replace, since only Keep gives false here.
  if (policy != Existing::Ask || !ask) return policy != Existing::Keep;
  switch (ask(target)) {
    case ReplaceAnswer::Replace: return true;
    case ReplaceAnswer::Keep: return false;
    case ReplaceAnswer::ReplaceAll: policy = Existing::Replace; return true;
    case ReplaceAnswer::KeepAll: policy = Existing::Keep; return false;
    case ReplaceAnswer::Quit: quit = true; return false;
  }
  return false;
}

}  // namespace pictavo::authoring
