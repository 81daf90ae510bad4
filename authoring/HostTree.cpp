#include "authoring/HostTree.h"

#include <algorithm>

#include "authoring/HostFiles.h"
#include "authoring/StoredPaths.h"

namespace pictavo::authoring {

void PlanTree(const std::filesystem::path& folder, const std::string& stored, std::vector<AddItem>& items,
              const StoredNameOf& nameOf, TreeNotices& notices, const CodePage& names, int depth) {
  const size_t self = items.size();
  items.push_back({HostPathText(folder), stored, true});
  std::error_code error;
  if (depth >= kMaxTreeDepth) {
    notices.TooDeep(folder);
    items.back().HostFile.clear();
    return;
  }
  std::vector<std::filesystem::directory_entry> entries;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    entries.push_back(*it);
  if (error) {
    notices.Unreadable(folder, error);
    items.back().HostFile.clear();
    return;
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });
  for (const auto& e : entries) {
    const std::optional<std::string> own = nameOf(HostPathText(e.path()));
    if (!own) {
      notices.Refused(e.path());
      items[self].HostFile.clear();  // the tree is not whole
      continue;
    }
    const std::string name = JoinStoragePath(stored, *own, names);
    const auto link = e.symlink_status(error);
    if (std::filesystem::is_directory(link)) {
      PlanTree(e.path(), name, items, nameOf, notices, names, depth + 1);
    } else if (std::filesystem::is_symlink(link) && std::filesystem::is_directory(e.status(error))) {
      notices.LinkSkipped(e.path());
    } else {
      const auto size = std::filesystem::file_size(e.path(), error);
      items.push_back({HostPathText(e.path()), name, false, error ? 0 : static_cast<int64_t>(size)});
    }
  }
}

}  // namespace pictavo::authoring
