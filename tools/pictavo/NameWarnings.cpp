/*
 * Tests a name for length, device names, forbidden characters and its ending, in that order, and
 * returns the first problem found, so a name with two problems reports one. The length limit
 * depends on the build's platform, while the Windows rules are applied on every platform.
 */
#include "tools/pictavo/NameWarnings.h"

#include <array>
#include <cctype>
#include <string_view>

namespace pictavo::tool {

namespace {
// Device names that Windows resolves whatever the extension ("con.txt" too).
constexpr std::array<const char*, 22> kDeviceNames{{
    "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
}};

#ifdef _WIN32
constexpr size_t kLocalNameLimit = 259;  // the stored name's own limit
#else
constexpr size_t kLocalNameLimit = 255;  // bytes in one file name component
#endif

// The part that decides about device names: up to the first dot, without trailing spaces, in
// capitals. Both "con .txt" and "Con.tar.gz" give "CON".
std::string Stem(const std::string& component) {
  std::string stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return stem;
}
}  // namespace

std::optional<std::string> FileNameProblem(const std::string& component) {
  if (component.size() > kLocalNameLimit)
    return "longer than " + std::to_string(kLocalNameLimit) + " bytes, the most a file name may have here";
  const std::string stem = Stem(component);
  for (const char* device : kDeviceNames)
    if (stem == device) return stem + " is a device name on Windows";
  for (const char c : component) {
    // The cast keeps bytes from 0x80 up, negative where char is signed, from counting as control
    // characters.
    if (static_cast<unsigned char>(c) < 32) return "holds a control character, which Windows does not allow";
    if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
      return std::string("holds ") + c + ", which Windows does not allow in a file name";
  }
  if (!component.empty() && (component.back() == '.' || component.back() == ' '))
    return "ends with a dot or a space, which Windows drops from a file name";
  return std::nullopt;
}

}  // namespace pictavo::tool
