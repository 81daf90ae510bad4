// Path and name-mask helpers of the directory. Paths separate components by a
// backslash or a slash, both alike.
#pragma once

#include <string>
#include <string_view>

namespace pictavo {

inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// Splits at the last separator that is not the final character: the folder
// part (a single backslash for a separator at position 0) and the last name
// without one trailing separator. False when there is no such separator.
bool SplitPath(std::string_view path, std::string& folderPart, std::string& lastName);

// "*" matches any run of characters, "?" any one character; the mask "*.*"
// matches every name, with or without a dot. Under ignoreCase two bytes are
// equal when they differ by exactly 32 and share a bit pattern of at least
// 0x41 (so "[" and "{" count as equal, as do letters of both cases).
bool WildcardMatch(std::string_view name, std::string_view mask, bool ignoreCase);

}  // namespace pictavo
