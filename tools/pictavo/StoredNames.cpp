// The platform-free part of the tool's front over the code page of names.
#include "tools/pictavo/StoredNames.h"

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

}  // namespace pictavo::tool
