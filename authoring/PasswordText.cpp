#include "authoring/PasswordText.h"

#include "common/Error.h"

namespace pictavo::authoring {

namespace {
bool IsAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}
}  // namespace

std::optional<std::string> TryPasswordBytes(std::string_view typed, const CodePage& page) {
  if (IsAscii(typed)) return std::string(typed);
  const std::optional<std::u16string> wide = Utf8ToUtf16(typed);
  if (!wide) return std::string(typed);
  return page.FromUtf16(*wide);
}

std::optional<std::string> TryPasswordBytes(std::u16string_view typed, const CodePage& page) {
  bool ascii = true;
  for (char16_t c : typed) ascii = ascii && c < 0x80;
  if (ascii) return std::string(typed.begin(), typed.end());
  return page.FromUtf16(typed);
}

std::string PasswordBytes(std::string_view typed, const CodePage& page) {
  std::optional<std::string> bytes = TryPasswordBytes(typed, page);
  if (!bytes) throw Exception(PasswordNotHeld(page));
  return std::move(*bytes);
}

std::string PasswordBytes(std::u16string_view typed, const CodePage& page) {
  std::optional<std::string> bytes = TryPasswordBytes(typed, page);
  if (!bytes) throw Exception(PasswordNotHeld(page));
  return std::move(*bytes);
}

std::string PasswordNotHeld(const CodePage& page) {
  const std::string number = std::to_string(page.Number());
  return "the password holds a character that code page " + number +
         " cannot hold; the plug-in is given passwords in that code page";
}

}  // namespace pictavo::authoring
