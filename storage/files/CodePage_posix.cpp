// POSIX side of the code page of names: the system's iconv decodes each
// character of the code page once (glibc names Windows code page N "CPN"),
// and towupper in the C.UTF-8 locale gives the simple upper case of a unit.
#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <string>

#include "storage/files/CodePage.h"

namespace pictavo {

namespace {

std::string IconvName(int number) { return "CP" + std::to_string(number); }

// One descriptor for a whole table.
class Decoder {
public:
  explicit Decoder(int number) : FHandle(iconv_open("UTF-32LE", IconvName(number).c_str())) {}
  ~Decoder() {
    if (Valid()) iconv_close(FHandle);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }

  // One code point for the whole input, else none (invalid, cut short, or
  // more than one character, as a base letter with a mark would be).
  char32_t One(const std::string& in) {
    iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    unsigned char out[16];
    char* dst = reinterpret_cast<char*>(out);
    size_t dstLeft = sizeof out;
    if (iconv(FHandle, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0) return kNone;
    // Some converters keep a character back until the end of the input.
    if (iconv(FHandle, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) return kNone;
    if (sizeof out - dstLeft != 4) return kNone;
    return static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<uint32_t>(out[3]) << 24));
  }

  static constexpr char32_t kNone = 0xFFFFFFFF;

private:
  iconv_t FHandle;
};

// Characters where glibc's table differs from the one Windows uses: in 932
// Windows has no euro sign at 0x80.
char32_t WindowsOverride(int number, const std::string& c, char32_t code) {
  if (number == 932 && c.size() == 1 && static_cast<uint8_t>(c[0]) == 0x80) return Decoder::kNone;
  return code;
}

}  // namespace

int CodePage::SystemNumber() { return 1252; }

bool CodePageBuilder::Supported(int number) { return Decoder(number).Valid(); }

void CodePageBuilder::DecodeAll(int number, const std::vector<std::string>& chars, std::vector<char32_t>& codes) {
  Decoder decoder(number);
  codes.resize(chars.size());
  for (size_t k = 0; k < chars.size(); ++k) {
    const char32_t code = decoder.Valid() ? decoder.One(chars[k]) : Decoder::kNone;
    codes[k] = WindowsOverride(number, chars[k], code);
  }
}

// Windows maps a unit to its capital only where the capital maps back to it:
// the dotless i, the long s, the final sigma, the micro sign and the title-case
// digraphs keep their own place, apart from I, S, Σ, Μ and the capitals.
// Over the whole of UTF-16 this gives the same table as Wine's ordinal
// comparison ignoring case.
char16_t CodePageBuilder::UpperUnit(char16_t unit) {
  if (unit < 0x80) return unit >= 'a' && unit <= 'z' ? static_cast<char16_t>(unit - 32) : unit;
  if (unit >= 0xD800 && unit < 0xE000) return unit;
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return unit;
  const wint_t upper = towupper_l(static_cast<wint_t>(unit), utf8);
  if (upper >= 0x10000 || towlower_l(upper, utf8) != static_cast<wint_t>(unit)) return unit;
  return static_cast<char16_t>(upper);
}

}  // namespace pictavo
