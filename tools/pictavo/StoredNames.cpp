// The tool's front over the code page of names. Names here (the command
// line, messages, host paths) are UTF-8 on every platform: the code page
// converts to and from it directly.
#include "tools/pictavo/StoredNames.h"

#include <map>

#include "authoring/HostFiles.h"
#include "common/Error.h"
#include "storage/files/Env.h"
#include "tools/pictavo/Options.h"

namespace pictavo::tool {

void SetStoredCodePage(const std::optional<int>& codePage) {
  if (!codePage) return;
  if (*codePage <= 0 || CodePage::Find(*codePage) == nullptr)
    throw UsageError("code page " + std::to_string(*codePage) + " cannot be converted on this machine");
  Env::Default().SetNameCodePage(*codePage);
}

const CodePage& StoredNames() { return Env::Default().NameCodePage(); }

int StoredCodePage() { return StoredNames().Number(); }

std::string NotStorableReason() {
  return "cannot be stored in code page " + std::to_string(StoredCodePage()) + " (--code-page chooses another)";
}

std::string ToStoredName(const std::string& local) {
  std::optional<std::string> stored = TryStoredName(local);
  if (!stored) throw Exception(QuotedName(local) + " " + NotStorableReason());
  return *stored;
}

std::optional<std::string> TryStoredName(const std::string& local) {
  bool ascii = true;
  for (unsigned char c : local) ascii = ascii && c < 0x80;
  if (ascii) return local;  // every code page the storages use keeps ASCII as it is
  return StoredNames().FromUtf8(local);
}

std::string ToLocalName(const std::string& stored) { return StoredNames().Shown(stored); }

namespace {
// Engine name -> the name typed, for the storages of this run's command line.
std::map<std::string, std::string>& TypedStorageNames() {
  static std::map<std::string, std::string> names;
  return names;
}
}  // namespace

std::string EngineStorageName(const std::string& local) {
  if (const std::optional<std::string> name = authoring::EngineFileName(authoring::HostPath(local))) {
    if (*name != local) TypedStorageNames()[*name] = local;
    return *name;
  }
  throw Exception(QuotedName(local) + ": the storage engine cannot open a file of that name on this system (its "
                  "code page cannot hold the name, and the file has no short name)");
}

std::string StorageShown(const std::string& engineName) {
  const auto& names = TypedStorageNames();
  const auto found = names.find(engineName);
  return found == names.end() ? engineName : found->second;
}

}  // namespace pictavo::tool
