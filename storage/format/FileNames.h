// The folder and the last component of a host file name as the storage
// stack is given it (an 8-bit text): a split storage names its parts after
// its first file, messages name a file without its folder. Plain text
// handling, no call to the system: the separators are '/' on POSIX and '\',
// '/' and a drive's ':' on Windows.
#pragma once

#include <string>

namespace pictavo {

#if defined(_WIN32)
inline constexpr const char* kFileNameSeparators = "\\/:";
#else
inline constexpr const char* kFileNameSeparators = "/";
#endif

// The folder part of a file name, with its trailing separator ("" when none).
inline std::string ExtractFilePath(const std::string& name) {
  const auto p = name.find_last_of(kFileNameSeparators);
  return p == std::string::npos ? std::string() : name.substr(0, p + 1);
}

// The name without its folder.
inline std::string ExtractFileName(const std::string& name) {
  const auto p = name.find_last_of(kFileNameSeparators);
  return p == std::string::npos ? name : name.substr(p + 1);
}

}  // namespace pictavo
