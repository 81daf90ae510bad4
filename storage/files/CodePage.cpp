// The platform-free part of the code page of names: the tables, the walk by
// characters, conversion and comparison. The system's converter fills the
// tables once (CodePage_posix.cpp, CodePage_win32.cpp).
#include "storage/files/CodePage.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "common/Error.h"

namespace pictavo {

namespace {

// Builds the lookup tables of a code page once and answers questions about 8-bit names from them.
// Find creates a page under a lock through Build, which has the page's byte forms decoded and
// derives the decode, comparison, key and encode tables from the results. Walks over double-byte
// text step by CharLength from a character boundary, so the second byte of a pair is not taken for
// a character of its own. Conversions to and from UTF-8 go through UTF-16, and one character that
// cannot be mapped makes the whole conversion return nothing, while Shown escapes it instead.
struct ByteRange {
  uint8_t First, Last;
};

// Lead and second-byte ranges of the double-byte code pages. 0x2F is never a
// second byte, 0x5C is one in all but 949.
struct DoubleByteLayout {
  int Number;
  std::vector<ByteRange> Lead, Trail;
};

const std::vector<DoubleByteLayout>& DoubleByteLayouts() {
  static const std::vector<DoubleByteLayout> layouts = {
      {932, {{0x81, 0x9F}, {0xE0, 0xFC}}, {{0x40, 0x7E}, {0x80, 0xFC}}},
      {936, {{0x81, 0xFE}}, {{0x40, 0x7E}, {0x80, 0xFE}}},
      {949, {{0x81, 0xFE}}, {{0x41, 0x5A}, {0x61, 0x7A}, {0x81, 0xFE}}},
      {950, {{0x81, 0xFE}}, {{0x40, 0x7E}, {0xA1, 0xFE}}},
  };
  return layouts;
}

// Sets a flag for each byte in the ranges, both ends included; set must have 256 entries. The
// counter is an int so that a range ending at 0xFF would still terminate.
void Mark(uint8_t* set, const std::vector<ByteRange>& ranges) {
  for (const ByteRange& r : ranges)
    for (int b = r.First; b <= r.Last; ++b) set[b] = 1;
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // Characters beyond 16 bits become a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
    // upper bits give 0xD83D and lower ten bits 0xDE00.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Code points of a UTF-16 text; false at an unpaired surrogate.
bool CodePoints(std::u16string_view text, std::vector<char32_t>& out) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t u = text[i];
    if (u >= 0xD800 && u < 0xDC00) {
      // A high surrogate needs a low one right after it. On failure out keeps the code points read
      // so far, so callers must discard it.
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] >= 0xE000) return false;
      out.push_back(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xDC00 && u < 0xE000) {
      return false;
    } else {
      out.push_back(u);
    }
  }
  return true;
}

// Writes a fixed three bytes, high byte first. The largest unit fits in 24 bits, and the equal
// width keeps neighbouring units in a key from running together.
void AppendKeyUnit(std::string& key, uint32_t unit) {
  key += static_cast<char>(unit >> 16);
  key += static_cast<char>(unit >> 8);
  key += static_cast<char>(unit);
}

}  // namespace

// ---- UTF-8 and UTF-16 -----------------------------------------------------

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    size_t n;
    char32_t c;
    if (b < 0x80) {
      n = 1, c = b;
    } else if (b >= 0xC2 && b < 0xE0) {
      n = 2, c = b & 0x1F;
    } else if (b >= 0xE0 && b < 0xF0) {
      n = 3, c = b & 0x0F;
    } else if (b >= 0xF0 && b < 0xF5) {
      n = 4, c = b & 0x07;
    } else {
      return std::nullopt;
    }
    // Checked before the continuation bytes are read, so a sequence cut short at the end of the
    // text is refused without reading past it.
    if (i + n > text.size()) return std::nullopt;
    for (size_t k = 1; k < n; ++k) {
      const uint8_t t = static_cast<uint8_t>(text[i + k]);
      if ((t & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (t & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // kLeast is indexed by sequence length and catches overlong forms: E0 80 80 gives 0, below the
    // 0x800 a three-byte form must reach. Encoded surrogates such as ED A0 80 (0xD800) are refused
    // too.
    if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return std::nullopt;
    AppendUtf16(out, c);
    i += n;
  }
  return out;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) {
  std::vector<char32_t> codes;
  if (!CodePoints(text, codes)) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  for (char32_t c : codes) AppendUtf8(out, c);
  return out;
}

// ---- the tables -----------------------------------------------------------

const CodePage* CodePageBuilder::Build(int number) {
  if (number <= 0 || !Supported(number)) return nullptr;
  // The caller takes ownership of the raw pointer; Find puts it in a unique_ptr. A number without
  // a layout below keeps FDoubleByte false, so each of its bytes counts as one character.
  auto* cp = new CodePage;
  cp->FNumber = number;
  for (const DoubleByteLayout& layout : DoubleByteLayouts()) {
    if (layout.Number != number) continue;
    cp->FDoubleByte = true;
    Mark(cp->FLead, layout.Lead);
    Mark(cp->FTrail, layout.Trail);
  }
  // The order matters: codes[k] belongs to chars[k], and single bytes before pairs in byte order
  // decides which byte form wins in FEncode.
  std::vector<std::string> chars;
  for (int b = 0; b < 256; ++b) chars.emplace_back(1, static_cast<char>(b));
  if (cp->FDoubleByte)
    for (int lead = 0; lead < 256; ++lead)
      if (cp->FLead[lead])
        for (int trail = 0; trail < 256; ++trail)
          if (cp->FTrail[trail]) chars.push_back({static_cast<char>(lead), static_cast<char>(trail)});
  std::vector<char32_t> codes;
  DecodeAll(number, chars, codes);

  // Gives the value that Compare works on. Characters that differ only in case share a unit, as
  // 'a' and 'A' both give 0x41, while bytes that are no character keep their own index and so stay
  // distinct from one another.
  auto unitOf = [](char32_t code, uint32_t index) -> uint32_t {
    if (code == CodePage::kNone) return CodePage::kInvalid + index;
    if (code >= 0x10000) return CodePage::kWide + code;
    return UpperUnit(static_cast<char16_t>(code));
  };
  // Both tables are indexed by lead << 8 | trail and start out as "no character"; the loop below
  // fills in the pairs the layout allows. Lookups reach only those pairs, since CharLength returns
  // 2 for no others.
  if (cp->FDoubleByte) {
    cp->FDoubleCode.assign(0x10000, CodePage::kNone);
    cp->FDoubleUnit.resize(0x10000);
    for (uint32_t i = 0; i < 0x10000; ++i) cp->FDoubleUnit[i] = CodePage::kInvalid + i;
  }
  for (size_t k = 0; k < chars.size(); ++k) {
    const std::string& c = chars[k];
    char32_t code = codes[k];
    if (c.size() == 1) {
      const uint8_t b = static_cast<uint8_t>(c[0]);
      // This is what a lead byte at the end of a name, or before an invalid second byte, decodes
      // to, so ToUtf16 refuses such a name.
      if (cp->FLead[b]) code = CodePage::kNone;  // a lead byte alone is no character
      cp->FSingleCode[b] = code;
      cp->FSingleUnit[b] = unitOf(code, b);
    } else {
      const uint32_t index = (static_cast<uint32_t>(static_cast<uint8_t>(c[0])) << 8) | static_cast<uint8_t>(c[1]);
      cp->FDoubleCode[index] = code;
      cp->FDoubleUnit[index] = unitOf(code, index);
    }
    if (code != CodePage::kNone) {
      const uint16_t bytes = c.size() == 1 ? static_cast<uint8_t>(c[0])
                                           : static_cast<uint16_t>((static_cast<uint8_t>(c[0]) << 8) |
                                                                   static_cast<uint8_t>(c[1]));
      // Pairs start with a lead byte of 0x81 or more, so their value exceeds 0xFF; FromUtf16 tells
      // one byte from two by that.
      cp->FEncode.emplace_back(code, bytes);
    }
  }
  // A single-byte name's key is the name with each byte replaced by the
  // lowest byte of its unit: as long as the name, and equal exactly where
  // the units are.
  for (int b = 255; b >= 0; --b) cp->FSingleKey[b] = static_cast<uint8_t>(b);
  // The first match from below is the lowest byte with that unit: 'a' (0x61) shares unit 0x41 with
  // 'A' and takes key 0x41, while 'A' finds nothing lower and keeps its own value.
  for (int b = 0; b < 256; ++b)
    for (int lower = 0; lower < b; ++lower)
      if (cp->FSingleUnit[lower] == cp->FSingleUnit[b]) {
        cp->FSingleKey[b] = static_cast<uint8_t>(lower);
        break;
      }
  // Where several byte forms give one character, the first (single bytes,
  // then pairs in byte order) is the one that text converts to.
  std::stable_sort(cp->FEncode.begin(), cp->FEncode.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  // unique keeps the first of each run of equal codes, which the stable sort left in the order of
  // chars; a plain sort could let another byte form win.
  cp->FEncode.erase(std::unique(cp->FEncode.begin(), cp->FEncode.end(),
                                [](const auto& x, const auto& y) { return x.first == y.first; }),
                    cp->FEncode.end());
  return cp;
}

const CodePage* CodePage::Find(int number) {
  // Built on first use and never changed or freed: readers need no lock once
  // they hold a page.
  static std::mutex lock;
  static std::map<int, std::unique_ptr<const CodePage>> pages;
  static std::map<int, bool> refused;
  // Held during the build as well, so two threads asking for the same new page cannot both build
  // it.
  std::lock_guard<std::mutex> hold(lock);
  if (auto at = pages.find(number); at != pages.end()) return at->second.get();
  if (refused.count(number) != 0) return nullptr;
  const CodePage* page = CodePageBuilder::Build(number);
  if (page == nullptr) {
    // The refusal is remembered for the life of the process, so the converter is not asked again
    // for this number.
    refused[number] = true;
    return nullptr;
  }
  pages[number].reset(page);
  return page;
}

const CodePage& CodePage::Get(int number) {
  const CodePage* page = Find(number);
  if (page == nullptr)
    throw Exception("code page " + std::to_string(number) + " cannot be converted on this machine");
  return *page;
}

// ---- characters -----------------------------------------------------------

size_t CodePage::FindSeparator(std::string_view path, size_t from) const {
  // A plain loop: find_first_of searches the set once for every byte.
  if (!FDoubleByte) {
    for (size_t i = from; i < path.size(); ++i)
      if (path[i] == '\\' || path[i] == '/') return i;
    return std::string_view::npos;
  }
  // In page 932 the bytes 95 5C are one character, so the step of 2 passes over the 5C. CharLength
  // is at least 1 inside the text, so the loop always advances.
  for (size_t i = from; i < path.size(); i += CharLength(path, i))
    if (path[i] == '\\' || path[i] == '/') return i;
  return std::string_view::npos;
}

size_t CodePage::FindLastSeparator(std::string_view path, size_t end) const {
  end = std::min(end, path.size());
  if (!FDoubleByte) {
    for (size_t i = end; i-- > 0;)
      if (path[i] == '\\' || path[i] == '/') return i;
    return std::string_view::npos;
  }
  // A backward scan could not tell a backslash from the second byte of a pair, so the walk starts
  // at the front and remembers the last hit.
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < end; i += CharLength(path, i))
    if (path[i] == '\\' || path[i] == '/') last = i;
  return last;
}

std::string_view CodePage::Cut(std::string_view text, size_t maxBytes) const {
  if (text.size() <= maxBytes) return text;
  if (!FDoubleByte) return text.substr(0, maxBytes);
  size_t end = 0;
  while (end < text.size()) {
    const size_t n = CharLength(text, end);
    // A pair that would cross the limit is dropped whole: one single byte followed by a pair, cut
    // to 2 bytes, leaves 1 byte.
    if (end + n > maxBytes) break;
    end += n;
  }
  return text.substr(0, end);
}

bool CodePage::EndsWithSeparator(std::string_view path) const {
  // Needed because for an empty path size() - 1 wraps round to npos, which is also what
  // FindLastSeparator returns, and the test below would be true.
  if (path.empty()) return false;
  return FindLastSeparator(path) == path.size() - 1;
}

// length must be what CharLength gives at pos. On a single-byte page it is never 2, so the empty
// FDoubleCode is not touched.
char32_t CodePage::Decode(std::string_view text, size_t pos, size_t length) const {
  const uint8_t b = static_cast<uint8_t>(text[pos]);
  if (length == 1) return FSingleCode[b];
  return FDoubleCode[(static_cast<size_t>(b) << 8) | static_cast<uint8_t>(text[pos + 1])];
}

// ---- conversion -----------------------------------------------------------

std::optional<std::u16string> CodePage::ToUtf16(std::string_view text) const {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = CharLength(text, i);
    const char32_t c = Decode(text, i, n);
    if (c == kNone) return std::nullopt;
    AppendUtf16(out, c);
    i += n;
  }
  return out;
}

std::optional<std::string> CodePage::FromUtf16(std::u16string_view text) const {
  std::vector<char32_t> codes;
  if (!CodePoints(text, codes)) return std::nullopt;
  std::string out;
  out.reserve(codes.size());
  for (char32_t c : codes) {
    // FEncode is sorted by code point with no duplicates, so a binary search finds the single
    // entry or shows that the page lacks the character.
    const auto at = std::lower_bound(FEncode.begin(), FEncode.end(), c,
                                     [](const auto& entry, char32_t code) { return entry.first < code; });
    if (at == FEncode.end() || at->first != c) return std::nullopt;
    if (at->second > 0xFF) out += static_cast<char>(at->second >> 8);
    out += static_cast<char>(at->second & 0xFF);
  }
  return out;
}

std::optional<std::string> CodePage::ToUtf8(std::string_view text) const {
  const auto wide = ToUtf16(text);
  if (!wide) return std::nullopt;
  return Utf16ToUtf8(*wide);
}

std::optional<std::string> CodePage::FromUtf8(std::string_view text) const {
  const auto wide = Utf8ToUtf16(text);
  if (!wide) return std::nullopt;
  return FromUtf16(*wide);
}

std::optional<HostText> CodePage::ToHost(std::string_view text) const {
#ifdef _WIN32
  const auto wide = ToUtf16(text);
  if (!wide) return std::nullopt;
  return HostText(wide->begin(), wide->end());
#else
  return ToUtf8(text);
#endif
}

std::optional<std::string> CodePage::FromHost(const HostText& text) const {
#ifdef _WIN32
  return FromUtf16(std::u16string(text.begin(), text.end()));
#else
  return FromUtf8(text);
#endif
}

std::string CodePage::Shown(std::string_view text) const {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = CharLength(text, i);
    const char32_t c = Decode(text, i, n);
    if (c != kNone) {
      AppendUtf8(out, c);
    } else {
      // Each byte of the sequence is escaped by itself, so an undefined pair comes out as two \xHH
      // groups.
      for (size_t k = 0; k < n; ++k) {
        const uint8_t b = static_cast<uint8_t>(text[i + k]);
        out += "\\x";
        out += digits[b >> 4];
        out += digits[b & 15];
      }
    }
    i += n;
  }
  return out;
}

// ---- comparison -----------------------------------------------------------

int CodePage::Compare(std::string_view a, std::string_view b) const {
  if (!FDoubleByte) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      // Equal bytes have equal units, so the table is read only where the names differ.
      if (a[i] == b[i]) continue;
      const uint32_t x = FSingleUnit[static_cast<uint8_t>(a[i])];
      const uint32_t y = FSingleUnit[static_cast<uint8_t>(b[i])];
      if (x != y) return x < y ? -1 : 1;
    }
    // With all shared positions equal, the shorter name sorts first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  }
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    size_t la, lb;
    const uint32_t x = Unit(a, i, la);
    const uint32_t y = Unit(b, j, lb);
    if (x != y) return x < y ? -1 : 1;
    // Each side advances by the length of its own character, so the two positions may drift apart.
    i += la;
    j += lb;
  }
  // The loop ends once either name is used up, so equal flags mean that both ended together;
  // otherwise the name with text left is the greater.
  const bool aLeft = i < a.size(), bLeft = j < b.size();
  return aLeft == bLeft ? 0 : (aLeft ? 1 : -1);
}

std::string CodePage::Key(std::string_view name) const {
  if (!FDoubleByte) {
    std::string key(name);
    // These keys serve equality and hashing, not ordering: they hold byte values, whereas Compare
    // orders by units. In 1252 the byte 80 is U+20AC, so it sorts after C0 in Compare but before
    // it in a key.
    for (char& c : key) c = static_cast<char>(FSingleKey[static_cast<uint8_t>(c)]);
    return key;
  }
  std::string key;
  // Three key bytes per character, and at most one character per byte, make this an upper bound.
  key.reserve(name.size() * 3);
  for (size_t i = 0; i < name.size();) {
    size_t n;
    AppendKeyUnit(key, Unit(name, i, n));
    i += n;
  }
  return key;
}

}  // namespace pictavo
