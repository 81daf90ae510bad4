#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/engine/directory/DirPath.h"

using namespace pictavo;

namespace {
const CodePage& Western() { return CodePage::Get(1252); }
}  // namespace

TEST(SplitPath, FolderPartAndLastName) {
  struct Case {
    std::string path;
    bool ok;
    std::string folder, name;
  };
  for (const Case& c : std::vector<Case>{{"a", false, "", ""},
                                         {"\\", false, "", ""},
                                         {"a\\", false, "", ""},
                                         {"\\a", true, "\\", "a"},
                                         {"/a", true, "\\", "a"},
                                         {"dir\\sub/file.jpg", true, "dir\\sub", "file.jpg"},
                                         {"dir\\sub\\", true, "dir", "sub"},
                                         {"\\\\", true, "\\", ""},
                                         {"\\\\x", true, "\\", "x"}}) {
    std::string folder, name;
    EXPECT_EQ(SplitPath(c.path, folder, name, Western()), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(folder, c.folder) << c.path;
      EXPECT_EQ(name, c.name) << c.path;
    }
  }
}

TEST(WildcardMatch, MaskCases) {
  struct Case {
    const char* name;
    const char* mask;
    bool ignoreCase;
    bool match;
  };
  for (const Case& c : std::vector<Case>{
           {"abc", "a*c", false, true},
           {"ac", "a*c", false, true},
           {"ABC", "abc", true, true},
           {"ABC", "abc", false, false},
           {"ab", "ab*c", false, false},
           {"abc", "*.", false, false},
           {"abc.", "*.", false, true},
           {"noext", "*.*", false, true},
           {"", "*.*", false, true},
           {"a", "a*", false, true},
           {"a", "a**", false, false},   // once the name is used up, only a single asterisk matches
           {"ab", "a**", false, true},
           {"a.b", "a*.*", false, true},
           {"ab", "a*.*", false, false},   // "*.*" matches anything only where a match starts:
           {"ab", "a**.*", false, true},   // ... at the start or right after an asterisk
           {"a", "a**.*", false, false},
           {"x[y", "X{Y", true, true},   // bytes 32 apart with a common pattern >= 0x41
           {"!", "\x01", true, false},   // 32 apart, but below 0x41 together
           {"\xE9t\xE9", "\xC9T\xC9", true, true},
           {"abc", "a?c", false, true},
           {"ac", "a?c", false, false},
           {"abc", "ab", false, false},
           {"abc", "abcd", false, false},
           {"image.JPG", "*.jpg", true, true},
       })
    EXPECT_EQ(WildcardMatch(c.name, c.mask, c.ignoreCase, Western()), c.match) << c.name << " vs " << c.mask;
}

// A mask of many asterisks against a long name that almost matches: trying
// every split would take astronomically long.
TEST(WildcardMatch, ManyAsterisksStayFast) {
  std::string mask;
  for (int i = 0; i < 40; ++i) mask += "*a";
  mask += "b";
  EXPECT_FALSE(WildcardMatch(std::string(259, 'a'), mask, true, Western()));
  EXPECT_TRUE(WildcardMatch(std::string(258, 'a') + "b", mask, true, Western()));
  EXPECT_FALSE(WildcardMatch(std::string(259, 'a'), std::string(100000, '*') + "b", false, Western()));
}

// In a double-byte code page the second byte of a character may be 0x5C:
// 表 is 95 5C in 932, 功 is A5 5C in 950. Neither splits a path there.
TEST(SplitPath, DoubleByteNamesStayWhole) {
  struct Case {
    int codePage;
    std::string path;
    bool ok;
    std::string folder, name;
  };
  const std::string hyo = "\x95\x5C", gong = "\xA5\x5C";
  for (const Case& c : std::vector<Case>{{932, hyo + ".txt", false, "", ""},
                                         {932, "\\" + hyo, true, "\\", hyo},
                                         {932, hyo + "\\x.txt", true, hyo, "x.txt"},
                                         {932, "a\\" + hyo + "\\", true, "a", hyo},
                                         {932, hyo + "\\", false, "", ""},
                                         {950, gong + "\xBD\xD2.txt", false, "", ""},
                                         {950, "d/" + gong, true, "d", gong},
                                         {1252, hyo + ".txt", true, "\x95", ".txt"}}) {
    std::string folder, name;
    EXPECT_EQ(SplitPath(c.path, folder, name, CodePage::Get(c.codePage)), c.ok) << c.codePage << " " << c.path;
    if (c.ok) {
      EXPECT_EQ(folder, c.folder) << c.path;
      EXPECT_EQ(name, c.name) << c.path;
    }
  }
}

// Masks match characters, not bytes, and letters fold by their own code page.
TEST(WildcardMatch, CharactersOfTheCodePage) {
  struct Case {
    int codePage;
    std::string name, mask;
    bool match;
  };
  for (const Case& c : std::vector<Case>{
           {932, "\x95\x5C.txt", "?.txt", true},                 // 表 is one character
           {932, "\x95\x5C.txt", "??.txt", false},
           {932, "\x83\x41.jpg", "\x83\x61.jpg", false},         // ア is not ヂ, whatever the case
           {932, "\x83\x41\x83\x61", "*\x83\x61", true},
           {932, "\x83\x41\x83\x41", "*\x83\x61", false},
           {932, "\x82\x60", "\x82\x81", true},                  // full-width A and a
           {950, "\xA5\x5C\xBD\xD2.txt", "\xA5\x5C*", true},
           {950, "\xA5\x5C\xBD\xD2.txt", "?\xBD\xD2.*", true},
           {1253, "\xDC.txt", "\xFC.txt", false},                // ά is not ό
           {1253, "\xDC.txt", "\xA2.TXT", true},                 // ά and Ά
           {1251, "\xDF", "\xFF", true},                         // Я and я
           {1252, "\xD7", "\xF7", false},                        // × and ÷
           {1252, "\x9F", "\xFF", true},                         // Ÿ and ÿ
           {1252, "x[y", "X{Y", true},                           // ASCII keeps the 32-apart rule
       })
    EXPECT_EQ(WildcardMatch(c.name, c.mask, true, CodePage::Get(c.codePage)), c.match)
        << c.codePage << " " << c.name << " vs " << c.mask;
}
