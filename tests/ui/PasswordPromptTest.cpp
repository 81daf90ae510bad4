// The password prompt, opened and driven from a second thread.
#include <gtest/gtest.h>

#include "tests/plugin/dialogs/DialogDriver.h"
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

}  // namespace
}  // namespace pictavo::testing
