// Names here are in the system's ANSI code page, which is also the code page
// of the storages made here: then they pass unchanged. For another code page
// they go through UTF-16.
#include "tools/pictavo/StoredNames.h"

namespace pictavo::tool {

namespace {
const CodePage& Local() { return CodePage::Get(CodePage::SystemNumber()); }
}  // namespace

std::optional<std::string> TryStoredName(const std::string& local) {
  const CodePage& stored = StoredNames();
  if (stored.Number() == CodePage::SystemNumber()) return local;
  const auto wide = Local().ToUtf16(local);
  if (!wide) return std::nullopt;
  return stored.FromUtf16(*wide);
}

std::string ToLocalName(const std::string& stored) {
  const CodePage& names = StoredNames();
  if (names.Number() == CodePage::SystemNumber()) return stored;
  const auto wide = names.ToUtf16(stored);
  if (wide)
    if (auto local = Local().FromUtf16(*wide)) return *local;
  return names.Shown(stored);  // no local form: shown with the bytes spelled out
}

}  // namespace pictavo::tool
