// Names here are UTF-8: the code page converts to and from it directly.
#include "tools/pictavo/StoredNames.h"

namespace pictavo::tool {

std::optional<std::string> TryStoredName(const std::string& local) {
  bool ascii = true;
  for (unsigned char c : local) ascii = ascii && c < 0x80;
  if (ascii) return local;  // every code page the storages use keeps ASCII as it is
  return StoredNames().FromUtf8(local);
}

std::string ToLocalName(const std::string& stored) { return StoredNames().Shown(stored); }

}  // namespace pictavo::tool
