// Stored names that the systems reading a storage cannot use as file names.
// Storages are read on Windows, and extracted wherever the tool runs: a name
// Windows cannot hold (a device name such as CON, a colon, a trailing dot or
// space, one of < > | " ? * or a control character) or a name longer than a
// file name here may be (255 bytes on Linux) is stored as given, with a
// warning, so that the author can rename it while the source is at hand.
#pragma once

#include <optional>
#include <string>

namespace pictavo::tool {

// Why one name (a single path component, as written on this machine) cannot
// be a file name on Windows or here; nothing when it can.
std::optional<std::string> FileNameProblem(const std::string& component);

}  // namespace pictavo::tool
