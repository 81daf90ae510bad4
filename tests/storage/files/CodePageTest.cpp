// The code page of names: conversion between the code page and UTF-8/UTF-16,
// comparison ignoring case as Windows' ordinal comparison does, and the walk
// by characters that keeps the second byte of a double-byte character (which
// may be 0x5C) from counting as a separator. The same table runs on both
// builds: the Windows build fills the tables from MultiByteToWideChar and the
// system's upper case, the native one from iconv and towupper.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Error.h"
#include "storage/files/CodePage.h"
#include "storage/files/Env.h"

using namespace pictavo;

namespace {

const CodePage& Cp(int number) { return CodePage::Get(number); }

// A name as UTF-8 and as stored in one code page.
struct Stored {
  int codePage;
  std::string utf8, bytes;
};

const std::vector<Stored>& StoredNames() {
  static const std::vector<Stored> names = {
      {1250, "Łódź", "\xA3\xF3\x64\x9F"},
      {1250, "Žluťoučký kůň", "\x8Elu\x9Dou\xE8k\xFD k\xF9\xF2"},
      {1251, "Фотографии Я", "\xD4\xEE\xF2\xEE\xE3\xF0\xE0\xF4\xE8\xE8 \xDF"},
      {1252, "Été 2024", "\xC9t\xE9 2024"},
      {1252, "Málaga € œ", "M\xE1laga \x80 \x9C"},
      {1253, "Φωτογραφίες ά", "\xD6\xF9\xF4\xEF\xE3\xF1\xE1\xF6\xDF\xE5\xF2 \xDC"},
      {1256, "صور ءل", "\xD5\xE6\xD1 \xC1\xE1"},
      {932, "表紙.jpg", "\x95\x5C\x8E\x86.jpg"},
      {932, "アヂ ﾊﾝｶｸ", "\x83\x41\x83\x61 \xCA\xDD\xB6\xB8"},
      {936, "照片", "\xD5\xD5\xC6\xAC"},
      {949, "사진", "\xBB\xE7\xC1\xF8"},
      {950, "功課.txt", "\xA5\x5C\xBD\xD2.txt"},
  };
  return names;
}

}  // namespace

TEST(CodePage, NamesRoundTripThroughUtf8AndUtf16) {
  for (const Stored& s : StoredNames()) {
    const CodePage& cp = Cp(s.codePage);
    EXPECT_EQ(cp.FromUtf8(s.utf8).value_or("<refused>"), s.bytes) << s.codePage << " " << s.utf8;
    EXPECT_EQ(cp.ToUtf8(s.bytes).value_or("<refused>"), s.utf8) << s.codePage << " " << s.utf8;
    EXPECT_EQ(cp.Shown(s.bytes), s.utf8) << s.codePage;
    const auto wide = cp.ToUtf16(s.bytes);
    ASSERT_TRUE(wide.has_value()) << s.codePage << " " << s.utf8;
    EXPECT_EQ(cp.FromUtf16(*wide).value_or("<refused>"), s.bytes) << s.codePage;
    EXPECT_EQ(Utf16ToUtf8(*wide).value_or("<bad>"), s.utf8);
    const auto host = cp.ToHost(s.bytes);
    ASSERT_TRUE(host.has_value());
    EXPECT_EQ(cp.FromHost(*host).value_or("<refused>"), s.bytes);
  }
}

TEST(CodePage, RefusesWhatItCannotHold) {
  struct Case {
    int codePage;
    std::string utf8;
  };
  for (const Case& c : std::vector<Case>{{1252, "お.jpg"},
                                         {1252, "Łódź"},
                                         {1251, "Été"},
                                         {1253, "Я"},
                                         {932, "Été"},
                                         {950, "ア"},
                                         {1252, "a\xFF" "b"},  // no UTF-8 at all
                                         {1252, "\xED\xA0\x80"}})  // a surrogate spelled in UTF-8
    EXPECT_FALSE(Cp(c.codePage).FromUtf8(c.utf8).has_value()) << c.codePage << " " << c.utf8;
#ifndef _WIN32
  // A byte that is no character: refused for conversion, spelled out when
  // shown. (Windows gives the unassigned bytes of 1252 the C1 controls.)
  EXPECT_FALSE(Cp(1252).ToUtf8("a\x81").has_value());
  EXPECT_EQ(Cp(1252).Shown("a\x81"), "a\\x81");
#endif
  EXPECT_EQ(Cp(932).Shown("x\x95"), "x\\x95");  // a lead byte cut off at the end
  EXPECT_FALSE(Cp(1252).FromUtf16(u"\xD800").has_value());
}

// Two names are one entry exactly when Windows, on that code page, finds
// them equal ignoring case; the key that the directory hashes agrees.
TEST(CodePage, CaseFoldingPerCodePage) {
  struct Case {
    int codePage;
    std::string a, b;  // UTF-8
    bool equal;
  };
  for (const Case& c : std::vector<Case>{
           {1250, "Łódź.jpg", "łÓDŹ.JPG", true},
           {1250, "Žal", "žAL", true},
           {1251, "Я", "я", true},
           {1251, "Фото", "фОТО", true},
           {1252, "Été", "éTÉ", true},
           {1252, "Ÿ œ š", "ÿ Œ Š", true},
           {1252, "×", "÷", false},  // not a case pair, though 32 apart
           {1252, "e", "é", false},
           {1252, "ß", "SS", false},
           {1252, "a[", "a{", false},
           {1253, "ά", "Ά", true},
           {1253, "ά", "ό", false},  // two different letters with the same accent
           {1253, "ΣΣ", "σσ", true},
           {1253, "σ", "ς", false},  // the final sigma has no capital of its own
           {1252, "µ", "M", false},   // nor has the micro sign
           {1254, "ı", "I", false},  // Windows maps the dotless i to no capital
           {1254, "i", "I", true},
           {1256, "ء", "ل", false},  // letters without case
           {1256, "aء", "Aء", true},
           {932, "ア", "ヂ", false},  // second bytes 0x41 and 0x61
           {932, "Ａｂ", "ａＢ", true},  // full-width letters have case too
           {932, "Αω", "αΩ", true},
           {932, "表", "表", true},
           {932, "ﾊ", "ハ", false},
           {936, "照片a", "照片A", true},
           {949, "사진", "사짐", false},
           {950, "功課", "功果", false},
           {950, "功課X", "功課x", true},
       }) {
    const CodePage& cp = Cp(c.codePage);
    const std::string a = cp.FromUtf8(c.a).value(), b = cp.FromUtf8(c.b).value();
    const int ab = cp.Compare(a, b);
    EXPECT_EQ(ab == 0, c.equal) << c.codePage << " " << c.a << " / " << c.b;
    EXPECT_EQ(ab, -cp.Compare(b, a)) << c.codePage << " " << c.a << " / " << c.b;
    EXPECT_EQ(cp.Key(a) == cp.Key(b), c.equal) << c.codePage << " " << c.a << " / " << c.b;
  }
  // Bytes that are no character compare by their value, apart from every
  // character and from each other.
  EXPECT_NE(Cp(1252).Compare("\x81", "\x8D"), 0);
  EXPECT_NE(Cp(932).Compare("\x95", "\x95\x5C"), 0);
}

TEST(CodePage, SeparatorsOnlyWhereTheyAreCharacters) {
  const CodePage& sjis = Cp(932);
  const std::string hyo = "\x95\x5C";  // 表, its second byte a backslash
  EXPECT_EQ(sjis.FindSeparator(hyo + ".txt"), std::string::npos);
  EXPECT_EQ(sjis.FindSeparator(hyo + "/x.txt"), 2u);
  EXPECT_EQ(sjis.FindSeparator(hyo + "\\x.txt"), 2u);
  EXPECT_EQ(sjis.FindLastSeparator("a\\" + hyo), 1u);
  EXPECT_FALSE(sjis.EndsWithSeparator(hyo));
  EXPECT_TRUE(sjis.EndsWithSeparator(hyo + "\\"));
  // Half-width katakana are single bytes; a lead byte before a byte that
  // cannot follow it stands alone, so a slash after it still separates.
  EXPECT_EQ(sjis.FindSeparator("\xCA\\x"), 1u);
  EXPECT_EQ(sjis.FindSeparator("\x95/x"), 1u);
  const CodePage& big5 = Cp(950);
  EXPECT_EQ(big5.FindSeparator("\xA5\x5C\xBD\xD2.txt"), std::string::npos);
  EXPECT_EQ(big5.FindLastSeparator("x\\\xA5\x5C"), 1u);
  // 949 has no 0x5C among its second bytes: there it always separates.
  EXPECT_EQ(Cp(949).FindSeparator("\xBB\x5C"), 1u);
  // A single-byte code page splits at every separator byte.
  EXPECT_EQ(Cp(1252).FindSeparator("\x95\x5C"), 1u);
}

TEST(CodePage, CutNeverSplitsACharacter) {
  const CodePage& sjis = Cp(932);
  std::string name = "a";
  for (int i = 0; i < 200; ++i) name += "\x95\x5C";
  EXPECT_EQ(sjis.Cut(name, 259).size(), 259u);  // "a" and 129 characters
  EXPECT_EQ(sjis.Cut(name.substr(1), 259).size(), 258u);
  EXPECT_EQ(Cp(1252).Cut(name, 259).size(), 259u);
  EXPECT_EQ(sjis.Cut("abc", 259), "abc");
}

TEST(CodePage, UnknownCodePagesAndTheEnvsChoice) {
  EXPECT_EQ(CodePage::Find(12345), nullptr);
  EXPECT_EQ(CodePage::Find(0), nullptr);
  EXPECT_THROW(CodePage::Get(-1), Exception);
  Env env;
  EXPECT_EQ(env.NameCodePage().Number(), CodePage::SystemNumber());
  env.SetNameCodePage(1253);
  EXPECT_EQ(env.NameCodePage().Number(), 1253);
  EXPECT_THROW(env.SetNameCodePage(12345), Exception);
  EXPECT_EQ(env.NameCodePage().Number(), 1253);
  EXPECT_EQ(&Cp(1253), &env.NameCodePage());  // one table per code page
}
