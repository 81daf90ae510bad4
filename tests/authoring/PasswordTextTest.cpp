// A password typed as characters becomes the bytes the plug-in is given for
// them: the characters in the storage's code page, ASCII unchanged, and a
// character that code page has no place for refused.
#include <gtest/gtest.h>

#include "authoring/PasswordText.h"
#include "common/Error.h"

namespace pictavo::authoring {
namespace {

struct Case {
  int CodePage;
  const char* Typed;     // UTF-8
  const char16_t* Wide;  // the same characters in UTF-16
  const char* Bytes;     // nullptr: refused
};

const Case kCases[] = {
    // ASCII keys the cipher as it always did, in every code page.
    {1252, "s3cret pass", u"s3cret pass", "s3cret pass"},
    {1253, "s3cret pass", u"s3cret pass", "s3cret pass"},
    {932, "s3cret\\pass", u"s3cret\\pass", "s3cret\\pass"},
    {1252, "café", u"café", "caf\xE9"},
    {1253, "κωδικός", u"κωδικός", "\xEA\xF9\xE4\xE9\xEA\xFC\xF2"},
    {932, "パス", u"パス", "\x83\x70\x83\x58"},
    // Characters the code page cannot hold.
    {1253, "café", u"café", nullptr},
    {1252, "κωδικός", u"κωδικός", nullptr},
    {1252, "naïve ☃", u"naïve ☃", nullptr},
};

TEST(PasswordText, TypedCharactersBecomeTheCodePagesBytes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.CodePage) + ": " + c.Typed);
    const CodePage* page = CodePage::Find(c.CodePage);
    ASSERT_NE(page, nullptr) << "code page " << c.CodePage << " cannot be converted here";
    const std::optional<std::string> fromUtf8 = TryPasswordBytes(std::string_view(c.Typed), *page);
    const std::optional<std::string> fromUtf16 = TryPasswordBytes(std::u16string_view(c.Wide), *page);
    if (c.Bytes == nullptr) {
      EXPECT_FALSE(fromUtf8);
      EXPECT_FALSE(fromUtf16);
    } else {
      EXPECT_EQ(fromUtf8, std::optional<std::string>(c.Bytes));
      EXPECT_EQ(fromUtf16, std::optional<std::string>(c.Bytes));
    }
  }
}

// A password file written in an ANSI editor holds the code page's bytes
// already: they are no UTF-8 and are taken as they are.
TEST(PasswordText, BytesThatAreNoUtf8AreTakenAsTheCodePages) {
  EXPECT_EQ(TryPasswordBytes(std::string_view("caf\xE9"), CodePage::Get(1252)), "caf\xE9");
  EXPECT_EQ(TryPasswordBytes(std::string_view("\xE9t\xE9\xC3"), CodePage::Get(1252)), "\xE9t\xE9\xC3");
}

TEST(PasswordText, AnUnpairedSurrogateIsRefused) {
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_FALSE(TryPasswordBytes(std::u16string_view(lone), CodePage::Get(1252)));
}

TEST(PasswordText, ARefusalNamesTheCodePage) {
  try {
    PasswordBytes(std::string_view("κωδικός"), CodePage::Get(1252));
    FAIL() << "not refused";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "the password holds a character that code page 1252 cannot hold; the plug-in is given passwords "
                 "in that code page");
  }
  EXPECT_EQ(PasswordBytes(std::u16string_view(u"café"), CodePage::Get(1252)), "caf\xE9");
}

}  // namespace
}  // namespace pictavo::authoring
