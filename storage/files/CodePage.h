// The code page of stored names. A directory entry holds its name as 8-bit
// text in one Windows code page (the plug-in reads names with the system's
// ANSI functions): single-byte pages such as 1250..1258, or the double-byte
// pages 932, 936, 949 and 950, where a lead byte and the byte after it form
// one character and that second byte may be 0x5C, the backslash.
//
// This unit is the one place that knows such a code page:
// - characters: where one ends, so that a path splits only at a separator
//   that is a character of its own, never at the second byte of a pair;
// - conversion between the code page and the host's text (UTF-8 on Linux,
//   UTF-16 on Windows), refusing what the code page cannot hold;
// - comparison ignoring case as Windows' ordinal case-insensitive comparison
//   does: each character to UTF-16 through the code page, each unit mapped to
//   its simple upper case, then compared unit by unit. Bytes that are no
//   character of the code page compare by their own value, apart from every
//   character.
//
// Tables are built from the system's converter once per code page and kept
// for the life of the process (immutable once built), so that comparisons,
// which directory lookups make by the thousand, are table look-ups.
// The platform parts (the converter and the upper-case mapping) are in
// CodePage_posix.cpp and CodePage_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo {

#ifdef _WIN32
using HostText = std::wstring;  // UTF-16, as the wide-character API takes it
#else
using HostText = std::string;  // UTF-8
#endif

class CodePage {
public:
  // The code page of that number, or null when this machine cannot convert
  // it. Safe to call from several threads.
  static const CodePage* Find(int number);
  // Raises the common error when this machine cannot convert the code page.
  static const CodePage& Get(int number);
  // The code page of names on this system: the ANSI code page on Windows,
  // Windows-1252 elsewhere.
  static int SystemNumber();

  int Number() const { return FNumber; }
  bool IsDoubleByte() const { return FDoubleByte; }
  bool IsLeadByte(uint8_t b) const { return FLead[b] != 0; }

  // The length of the character at pos: 2 for a lead byte followed by a
  // valid second byte, else 1 (0 at the end).
  size_t CharLength(std::string_view text, size_t pos) const {
    if (pos >= text.size()) return 0;
    if (!FLead[static_cast<uint8_t>(text[pos])] || pos + 1 >= text.size()) return 1;
    return FTrail[static_cast<uint8_t>(text[pos + 1])] ? 2 : 1;
  }

  // Separators are the backslash and the slash when they are characters of
  // their own. from must lie on a character boundary; npos when none.
  size_t FindSeparator(std::string_view path, size_t from = 0) const;
  // The last separator that starts before end; npos when none.
  size_t FindLastSeparator(std::string_view path, size_t end = std::string_view::npos) const;
  // The text cut to at most maxBytes bytes without splitting a character.
  std::string_view Cut(std::string_view text, size_t maxBytes) const;
  // True when the text's last character is a separator.
  bool EndsWithSeparator(std::string_view path) const;

  // The name in UTF-16; nothing when a byte is no character of the code page.
  std::optional<std::u16string> ToUtf16(std::string_view text) const;
  // The text in the code page; nothing when a character has no place there.
  std::optional<std::string> FromUtf16(std::u16string_view text) const;
  // The same between the code page and UTF-8 (invalid UTF-8 is refused).
  std::optional<std::string> ToUtf8(std::string_view text) const;
  std::optional<std::string> FromUtf8(std::string_view text) const;
  // The same between the code page and the host's own text.
  std::optional<HostText> ToHost(std::string_view text) const;
  std::optional<std::string> FromHost(const HostText& text) const;
  // UTF-8 for showing: a byte that is no character comes out as \xHH.
  std::string Shown(std::string_view text) const;

  // -1, 0 or +1; 0 exactly when the names are equal ignoring case.
  int Compare(std::string_view a, std::string_view b) const;
  // Equal keys exactly when Compare finds the names equal.
  std::string Key(std::string_view name) const;

  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

private:
  friend struct CodePageBuilder;
  CodePage() = default;

  // Units of comparison: the upper-cased UTF-16 unit of a character (below
  // 0x10000), a character beyond one unit (kWide + code) or a byte sequence
  // that is no character (kInvalid + code).
  static constexpr uint32_t kWide = 0x100000;
  static constexpr uint32_t kInvalid = 0x200000;
  static constexpr char32_t kNone = 0xFFFFFFFF;

  uint32_t Unit(std::string_view text, size_t pos, size_t& length) const {
    const uint8_t b = static_cast<uint8_t>(text[pos]);
    length = CharLength(text, pos);
    if (length == 1) return FSingleUnit[b];
    return FDoubleUnit[(static_cast<size_t>(b) << 8) | static_cast<uint8_t>(text[pos + 1])];
  }
  char32_t Decode(std::string_view text, size_t pos, size_t length) const;

  int FNumber = 0;
  bool FDoubleByte = false;
  uint8_t FLead[256] = {};
  uint8_t FTrail[256] = {};
  char32_t FSingleCode[256] = {};  // code point of each single byte, kNone when none
  uint32_t FSingleUnit[256] = {};
  uint8_t FSingleKey[256] = {};  // the lowest byte of the same unit (single-byte pages)
  std::vector<char32_t> FDoubleCode;  // by lead << 8 | trail (double-byte pages only)
  std::vector<uint32_t> FDoubleUnit;
  std::vector<std::pair<char32_t, uint16_t>> FEncode;  // code point -> bytes, sorted
};

// UTF-8 and UTF-16 between each other; nothing for malformed input
// (unpaired surrogates, overlong or cut-short sequences).
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

// What the platform parts provide to build a code page's tables.
struct CodePageBuilder {
  // Whether the machine converts the code page at all.
  static bool Supported(int number);
  // The code point of one character of one or two bytes; kNone when the
  // bytes are no character of the code page.
  static void DecodeAll(int number, const std::vector<std::string>& chars, std::vector<char32_t>& codes);
  // The simple upper case of a UTF-16 unit, as Windows' ordinal
  // case-insensitive comparison maps it.
  static char16_t UpperUnit(char16_t unit);
  static const CodePage* Build(int number);
};

}  // namespace pictavo
