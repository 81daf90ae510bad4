// On Windows the command line and the file functions the tool uses are those
// of the system's ANSI code page, which is the code page of the storages made
// there: names pass unchanged.
#include "tools/pictavo/StoredNames.h"

#include "tools/pictavo/Options.h"

namespace pictavo::tool {

namespace {
int g_codePage = 0;
}

void SetStoredCodePage(int codePage) {
  if (codePage <= 0) throw UsageError("code page " + std::to_string(codePage) + " is not a code page");
  g_codePage = codePage;
}

int StoredCodePage() { return g_codePage; }

std::string ToStoredName(const std::string& local) { return local; }

std::string ToLocalName(const std::string& stored) { return stored; }

}  // namespace pictavo::tool
