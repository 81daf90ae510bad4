/*
 * Keeps host texts in global-heap blocks, with one owner per pointer: assigning frees the old
 * block before it allocates the new one.
 */
#include "host/HostText.h"

#include <windows.h>

#include <cstring>

#include "common/Error.h"

namespace pictavo::host {

void FreeHostText(char** text) {
  if (*text != nullptr) GlobalFree(static_cast<HGLOBAL>(*text));
  *text = nullptr;
}

// value must not point into the old block, which is gone before the copy. If allocation fails,
// *text is already null, so no freed address stays behind.
void AssignHostText(char** text, std::string_view value) {
  FreeHostText(text);
  auto* block = static_cast<char*>(GlobalAlloc(GMEM_FIXED, value.size() + 1));
  if (block == nullptr) throw Exception("Out of memory for a host text.");
  std::memcpy(block, value.data(), value.size());
  block[value.size()] = '\0';
  *text = block;
}

std::string HostTextValue(const char* text) { return text == nullptr ? std::string() : std::string(text); }

}  // namespace pictavo::host
