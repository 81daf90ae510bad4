// Texts between the manager and the Windows API. The manager keeps its texts
// (messages, list cells, titles) in UTF-8 and host paths as
// std::filesystem::path, and hands both to the wide-character API as UTF-16,
// so that a name shows with every character it has. Names inside a storage
// are 8-bit text in the storage's code page and pass through that code page
// on their way to the screen or to a host folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage/files/CodePage.h"

namespace pictavo::manager {

// UTF-8 to UTF-16. The storage engine's own messages are 8-bit in the ANSI
// code page (they quote names as the engine was given them): a text that is
// no valid UTF-8 is taken as one of those.
std::wstring Wide(std::string_view text);
std::string Utf8(std::wstring_view text);
// For the shared 8-bit dialogs of ui/: the text in the ANSI code page, a
// character that has no place there as the system's nearest look-alike.
std::string Ansi(std::string_view text);

// A host path for a message.
std::string PathText(const std::filesystem::path& path);
// A stored name or path for the screen: through its code page to UTF-8.
std::string ShownName(const CodePage& names, std::string_view stored);
// A stored name as a host file name; nothing when a byte of it is no
// character of the code page.
std::optional<std::filesystem::path> HostName(const CodePage& names, std::string_view stored);
// A host file name (one component) as a stored name; nothing when the code
// page cannot hold one of its characters.
std::optional<std::string> StoredName(const CodePage& names, const std::filesystem::path& name);

}  // namespace pictavo::manager
