/*
 * Takes apart, joins and checks paths inside a storage, and derives a base name from a host path.
 * Separators within longer paths are found through the CodePage passed in, and paths built here
 * are joined with a backslash.
 */
#include "authoring/StoredPaths.h"

#include <filesystem>

#include "authoring/HostFiles.h"

namespace pictavo::authoring {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool EndsWithSeparator(const std::string& path, const CodePage& names) { return names.EndsWithSeparator(path); }

bool IsRootPath(const std::string& path) { return path.empty() || (path.size() == 1 && IsSeparator(path[0])); }

// Removes one separator at most and keeps a path of a single character, so the root "\" does not
// become empty.
std::string TrimTrailingSeparator(std::string path, const CodePage& names) {
  if (path.size() > 1 && names.EndsWithSeparator(path)) path.pop_back();
  return path;
}

std::string JoinStoragePath(const std::string& folder, const std::string& name, const CodePage& names) {
  // An empty folder, "\" and "/" all count as the root, so each gives "\name" without a doubled
  // separator.
  if (IsRootPath(folder)) return "\\" + name;
  return TrimTrailingSeparator(folder, names) + "\\" + name;
}

std::string ParentPath(const std::string& path, const CodePage& names) {
  const std::string trimmed = TrimTrailingSeparator(path, names);
  const size_t at = names.FindLastSeparator(trimmed);
  // Both "name" and "\name" have the root as parent; "\a\b\" is trimmed first and gives "\a".
  if (at == std::string::npos || at == 0) return "\\";
  return trimmed.substr(0, at);
}

std::string LastName(const std::string& path, const CodePage& names) {
  const std::string trimmed = TrimTrailingSeparator(path, names);
  const size_t at = names.FindLastSeparator(trimmed);
  // Without a separator the whole path is the name; the root itself gives an empty one.
  return at == std::string::npos ? trimmed : trimmed.substr(at + 1);
}

bool IsSafeLocalName(const std::string& name, const CodePage& names) {
  if (name.empty() || name == "." || name == "..") return false;
#ifdef _WIN32
  if (name.find(':') != std::string::npos) return false;  // a drive or a stream
#endif
  // Separators by the code page: the second byte of a character may be 0x5C.
  return names.FindSeparator(name) == std::string::npos && name.find('\0') == std::string::npos;
}

BaseNameProblem HostBaseName(const std::string& file, std::string& base) {
  std::filesystem::path path = HostPath(file);
  if (path.filename().empty() && path.has_parent_path()) path = path.parent_path();  // "photos/"
  base = HostPathText(path.filename());
  // A host root such as "/" ends here, since its parent is itself and has no file name either.
  if (base.empty() || base == "." || base == "..") return BaseNameProblem::NoName;
  // On Windows the backslash separates host paths too and never reaches here.
  if (base.find('\\') != std::string::npos) return BaseNameProblem::Backslash;
  return BaseNameProblem::None;
}

}  // namespace pictavo::authoring
