// Path and name-mask helpers of the directory. Paths separate components by a
// backslash or a slash, both alike, where either is a character of its own:
// in a double-byte code page the second byte of a character may be 0x5C and
// is no separator there (storage/files/CodePage.h).
#pragma once

#include <string>
#include <string_view>

#include "storage/files/CodePage.h"

namespace pictavo {

inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// Splits at the last separator that is not the final character: the folder
// part (a single backslash for a separator at position 0) and the last name
// without one trailing separator. False when there is no such separator.
bool SplitPath(std::string_view path, std::string& folderPart, std::string& lastName, const CodePage& codePage);

// "*" matches any run of characters, "?" any one character (one or two bytes
// in a double-byte code page); the mask "*.*" matches every name, with or
// without a dot. Under ignoreCase two ASCII bytes are equal when they differ
// by exactly 32 and share a bit pattern of at least 0x41 (so "[" and "{"
// count as equal, as do letters of both cases); any other two characters when
// the code page folds them to one (NameCompare's rule).
bool WildcardMatch(std::string_view name, std::string_view mask, bool ignoreCase, const CodePage& codePage);

}  // namespace pictavo
