// Paths inside a storage and the names that move between a host folder and
// a storage. A stored path uses backslash or slash as separators; a path
// that is empty or one separator names the root folder. The engine resolves
// paths; these are the string rules both front ends build them with. A path
// is split by the storage's code page: in a double-byte code page the second
// byte of a character may be 0x5C, which is no separator there.
#pragma once

#include <string>

#include "storage/files/CodePage.h"

namespace pictavo::authoring {

// A separator byte on its own (the first byte of a path, a one-byte path).
bool IsSeparator(char c);
bool EndsWithSeparator(const std::string& path, const CodePage& names);
bool IsRootPath(const std::string& path);
std::string TrimTrailingSeparator(std::string path, const CodePage& names);
// folder + "\" + name; a root folder gives "\" + name.
std::string JoinStoragePath(const std::string& folder, const std::string& name, const CodePage& names);
// The folder part of a path ("\" for a name in the root).
std::string ParentPath(const std::string& path, const CodePage& names);
// The last component of a path, without a trailing separator.
std::string LastName(const std::string& path, const CodePage& names);

// A stored name may become a local file name: not empty, not "." or "..", no
// separator (and on Windows no drive colon), no zero byte.
bool IsSafeLocalName(const std::string& name, const CodePage& names);

// The last component of a host path as the base of a stored name
// ("photos/" gives "photos"). A name that cannot be one says why.
enum class BaseNameProblem { None, NoName, Backslash };
BaseNameProblem HostBaseName(const std::string& file, std::string& base);

}  // namespace pictavo::authoring
