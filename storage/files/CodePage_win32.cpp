// Win32 side of the code page of names: MultiByteToWideChar decodes each
// character of the code page once, and the invariant locale's upper-case
// mapping gives the upper case that ordinal comparisons use.
#include <windows.h>

#include "storage/files/CodePage.h"

namespace pictavo {

int CodePage::SystemNumber() { return static_cast<int>(GetACP()); }

bool CodePageBuilder::Supported(int number) {
  CPINFO info;
  return number > 0 && number < 65536 && IsValidCodePage(static_cast<UINT>(number)) &&
         GetCPInfo(static_cast<UINT>(number), &info) && info.MaxCharSize <= 2;
}

void CodePageBuilder::DecodeAll(int number, const std::vector<std::string>& chars, std::vector<char32_t>& codes) {
  codes.resize(chars.size());
  for (size_t k = 0; k < chars.size(); ++k) {
    const std::string& c = chars[k];
    wchar_t out[4];
    const int n = MultiByteToWideChar(static_cast<UINT>(number), MB_ERR_INVALID_CHARS, c.data(),
                                      static_cast<int>(c.size()), out, 4);
    if (n == 1) {
      codes[k] = out[0];
    } else if (n == 2 && out[0] >= 0xD800 && out[0] < 0xDC00 && out[1] >= 0xDC00 && out[1] < 0xE000) {
      codes[k] = 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) + (out[1] - 0xDC00);
    } else {
      codes[k] = 0xFFFFFFFF;
    }
  }
}

char16_t CodePageBuilder::UpperUnit(char16_t unit) {
  if (unit < 0x80) return unit >= 'a' && unit <= 'z' ? static_cast<char16_t>(unit - 32) : unit;
  if (unit >= 0xD800 && unit < 0xE000) return unit;
  wchar_t in = static_cast<wchar_t>(unit), out = in;
  if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, &in, 1, &out, 1) != 1) return unit;
  return static_cast<char16_t>(out);
}

}  // namespace pictavo
