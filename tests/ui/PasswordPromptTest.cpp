// The password prompt, opened and driven from a second thread.
#include <gtest/gtest.h>

#include "tests/plugin/dialogs/DialogDriver.h"
#include "storage/files/Env.h"
#include "ui/PasswordPrompt.h"

namespace pictavo::testing {
namespace {

constexpr char kCaption[] = "Password for \"holiday.jpg\"";
constexpr char kPrompt[] = "Enter password: ";

HWND FieldOf(HWND dialog) { return FindWindowExA(dialog, nullptr, "Edit", nullptr); }

bool Prompt(std::string& password, const std::function<void(HWND)>& drive, bool* found = nullptr) {
  bool result = false;
  RunWithDialog(kCaption, [&] { result = dialogs::PromptForPassword(kCaption, kPrompt, password); }, drive, found);
  return result;
}

TEST(PasswordPrompt, OkReturnsTheTypedPassword) {
  ActiveWindow owner;
  std::string password = "wrong";
  bool found = false;
  bool confirmed = Prompt(password, [&](HWND d) {
    EXPECT_EQ(GetWindow(d, GW_OWNER), owner.Get());
    EXPECT_EQ(TextOf(FindWindowExA(d, nullptr, "Static", nullptr)), kPrompt);
    HWND field = FieldOf(d);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(TextOf(field), "wrong");
    EXPECT_EQ(WaitForFocus(d, field), field);
    EXPECT_EQ(TextOf(GetDlgItem(d, IDOK)), "OK");
    EXPECT_EQ(TextOf(GetDlgItem(d, IDCANCEL)), "Cancel");
    Type(field, "s3cret pass");
    Click(GetDlgItem(d, IDOK));
  }, &found);
  EXPECT_TRUE(found);
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(password, "s3cret pass");
}

TEST(PasswordPrompt, EnterConfirmsTheInitialText) {
  std::string password = "given";
  EXPECT_TRUE(Prompt(password, [](HWND d) { PressKey(FieldOf(d), VK_RETURN); }));
  EXPECT_EQ(password, "given");
}

// Cancel, Escape and the close box all leave the password as it was.
TEST(PasswordPrompt, DismissingReturnsFalseAndKeepsThePassword) {
  const std::function<void(HWND)> ways[] = {
      [](HWND d) { Click(GetDlgItem(d, IDCANCEL)); },
      [](HWND d) { PressKey(FieldOf(d), VK_ESCAPE); },
      [](HWND d) { PostMessageA(d, WM_CLOSE, 0, 0); },
  };
  for (const auto& dismiss : ways) {
    std::string password = "old";
    bool found = false;
    EXPECT_FALSE(Prompt(password, [&](HWND d) {
      Type(FieldOf(d), "typed");
      dismiss(d);
      EXPECT_TRUE(WaitUntilGone(d));
    }, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(password, "old");
  }
}

// Characters typed one by one as the keyboard gives them: UTF-16.
void TypeWide(HWND edit, const std::u16string& text) {
  SendMessageW(edit, EM_SETSEL, 0, -1);
  for (char16_t c : text) SendMessageW(edit, WM_CHAR, c, 1);
}

// The password comes back as the plug-in would be given the same characters:
// in the ANSI code page. The word typed is one that code page holds (Western,
// Greek or Japanese), so that the case runs under any of them.
TEST(PasswordPrompt, CharactersOutsideAsciiComeBackInTheCodePage) {
  const CodePage& names = Env::Default().NameCodePage();
  std::u16string typed;
  std::string expected;
  for (const std::u16string word : {u"caf\u00E9", u"\u03A3\u03BF\u03C6\u03AF\u03B1", u"\u8868\u5341"}) {
    if (auto bytes = names.FromUtf16(word)) {
      typed = word;
      expected = *bytes;
      break;
    }
  }
  ASSERT_FALSE(typed.empty()) << "code page " << names.Number() << " holds none of the words";
  ASSERT_NE(expected, std::string(expected.size(), '?'));
  std::string password;
  EXPECT_TRUE(Prompt(password, [&typed](HWND d) {
    TypeWide(FieldOf(d), typed);
    Click(GetDlgItem(d, IDOK));
  }));
  EXPECT_EQ(password, expected);
  if (names.Number() == 1252) EXPECT_EQ(password, "caf\xE9");
}

// A character the code page has no place for is refused in a message, not
// replaced by a look-alike; the prompt stays open for another try.
TEST(PasswordPrompt, ACharacterTheCodePageCannotHoldIsRefused) {
  std::string password = "old";
  bool told = false, stayed = false;
  EXPECT_FALSE(Prompt(password, [&](HWND d) {
    TypeWide(FieldOf(d), u"snow \u2603");
    // Posted: the message box that answers holds the click until it closes.
    PostMessageA(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
    HWND box = nullptr;
    for (int i = 0; i < 200 && box == nullptr; ++i) {
      Sleep(20);
      HWND w = nullptr;
      while ((w = FindWindowExA(nullptr, w, "#32770", nullptr)) != nullptr)
        if (w != d && GetWindow(w, GW_OWNER) == d) box = w;
    }
    ASSERT_NE(box, nullptr);
    HWND text = FindWindowExA(box, nullptr, "Static", nullptr);
    while (text != nullptr && TextOf(text).empty()) text = FindWindowExA(box, text, "Static", nullptr);
    told = text != nullptr && TextOf(text).find("cannot hold") != std::string::npos;
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitUntilGone(box));
    stayed = IsWindow(d) != 0;
    Click(GetDlgItem(d, IDCANCEL));
  }));
  EXPECT_TRUE(told);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(password, "old");
}

}  // namespace
}  // namespace pictavo::testing
