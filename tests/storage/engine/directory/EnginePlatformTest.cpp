#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "storage/engine/platform/EnginePlatform.h"
#include "storage/files/Env.h"
#include "tests/storage/engine/directory/DirTestSupport.h"

using namespace pictavo;
using namespace pictavo::test;

// The same table runs in both builds: the Windows build compares names of the
// ANSI code page with the user locale (1252 under the test prefix), the
// native build by the code page's tables, and the outcomes agree.
// Name keys, which the directory hashes, must agree with the comparison.
TEST(NameCompare, SameNamesOnBothBuilds) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  for (const Case& c : std::vector<Case>{
           {"", "", true},
           {"abc", "ABC", true},
           {"Image_01.JPG", "image_01.jpg", true},
           {"\xC0\xC9\xCE\xD1\xD6\xD8\xDE", "\xE0\xE9\xEE\xF1\xF6\xF8\xFE", true},  // accented letters
           {"\x8A\x8C\x8E\x9F", "\x9A\x9C\x9E\xFF", true},                          // S/s caron, OE, Z caron, Y diaeresis
           {"caf\xC9.TXT", "caf\xE9.txt", true},
           {"abc", "abd", false},
           {"abc", "ab", false},
           {"e", "\xE9", false},  // an accent makes a different name
           {"resume", "r\xE9sum\xE9", false},
           {"\xD7", "\xF7", false},  // multiplication and division signs are not a case pair
           {"a[", "a{", false},
           {"\x8A", "\x9E", false},
       }) {
    const CodePage& cp = CodePage::Get(1252);
    const int ab = NameCompare(cp, c.a, c.b);
    const int ba = NameCompare(cp, c.b, c.a);
    EXPECT_EQ(ab == 0, c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(ab, -ba) << c.a << " / " << c.b;
    EXPECT_TRUE(ab >= -1 && ab <= 1);
    EXPECT_EQ(NameKey(cp, c.a) == NameKey(cp, c.b), c.equal) << c.a << " / " << c.b;
  }
}

TEST(EngineClock, NowIsUtcOnTheTwoSecondGridOfLocalTime) {
  const uint64_t now = Env::Default().NowFileTime();
  EXPECT_EQ(UtcFileTimeToLocal(now) % 20000000u, 0u);
  const int64_t unixNow = static_cast<int64_t>(now / 10000000u) - 11644473600;
  EXPECT_LE(std::llabs(unixNow - static_cast<int64_t>(time(nullptr))), 3);
}

TEST(EngineClock, DosDateTimeOfLocalTimes) {
  struct Case {
    int y, m, d, hh, mm, ss;
  };
  for (const Case& c : std::vector<Case>{{2024, 7, 15, 13, 45, 31}, {2023, 1, 2, 0, 0, 0}, {1980, 1, 1, 0, 0, 0},
                                         {2107, 12, 31, 23, 59, 58}}) {
    const uint64_t local = WallFileTime(c.y, c.m, c.d, c.hh, c.mm, c.ss);
    const uint64_t utc = LocalFileTimeToUtc(local);
    EXPECT_EQ(UtcFileTimeToLocal(utc), local) << c.y;
    EXPECT_EQ(DosDateTimeFromFileTime(utc), Dos(c.y, c.m, c.d, c.hh, c.mm, c.ss)) << c.y;
  }
  EXPECT_EQ(DosDateTimeFromFileTime(LocalFileTimeToUtc(WallFileTime(1975, 6, 1, 12, 0, 0))), 0);
  EXPECT_EQ(DosDateTimeFromFileTime(LocalFileTimeToUtc(WallFileTime(2200, 6, 1, 12, 0, 0))), 0);
  EXPECT_EQ(DosDateTimeFromFileTime(0xFFFFFFFFFFFFFFFFull), 0);  // damaged time field
}
