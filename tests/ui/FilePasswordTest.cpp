// The prompt that the front ends hand to the file system's OnPassword, over a
// real storage: a stored file with a password of its own is asked for, with
// the last password tried in the field, until a password opens it or the
// prompt is dismissed.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "storage/format/OpenMode.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "tests/plugin/dialogs/DialogDriver.h"
#include "tests/support/TempDir.h"
#include "ui/PasswordPrompt.h"

namespace pictavo::testing {
namespace {

constexpr char kCaption[] = "Password for \"holiday.jpg\"";
const std::string kContent = "a stored picture";

HWND FieldOf(HWND dialog) { return FindWindowExA(dialog, nullptr, "Edit", nullptr); }

// The prompt that follows one that has just closed.
HWND NextPrompt() {
  for (int waited = 0; waited < 15000; waited += 20) {
    HWND dialog = FindWindowA("#32770", kCaption);
    if (dialog != nullptr && IsWindowVisible(dialog)) return dialog;
    Sleep(20);
  }
  return nullptr;
}

void Answer(HWND dialog, const std::string& typed) {
  Type(FieldOf(dialog), typed);
  Click(GetDlgItem(dialog, IDOK));
  EXPECT_TRUE(WaitUntilGone(dialog));
}

class FilePassword : public ::testing::Test {
protected:
  void SetUp() override {
    TSingleFileSystem fs(FStorage, kModeCreate, "outer", "", "", 0, Env::Default());
    int32_t handle = fs.FileOpen("holiday.jpg", kModeCreate, "inner");
    ASSERT_GE(handle, 0);
    ASSERT_EQ(fs.FileWrite(handle, kContent.data(), static_cast<int32_t>(kContent.size())),
              static_cast<int32_t>(kContent.size()));
    fs.FileClose(handle);
  }

  // Opens the stored file with the password given, the prompt asking for a
  // better one, while drive answers the first prompt.
  int32_t OpenAsked(TSingleFileSystem& fs, const std::function<void(HWND)>& drive) {
    fs.OnPassword = dialogs::FilePasswordEvent();
    int32_t handle = -1;
    bool found = false;
    RunWithDialog(kCaption, [&] { handle = fs.FileOpen("holiday.jpg", kReadOnly, "guess"); }, drive, &found);
    EXPECT_TRUE(found);
    return handle;
  }

  test::TempDir FDir;
  std::string FStorage = FDir.File("photos.pst");
};

TEST_F(FilePassword, AsksAgainAfterAWrongPasswordUntilOneOpensTheFile) {
  TSingleFileSystem fs(FStorage, kReadOnly, "outer", "", "", 0, Env::Default());
  int32_t handle = OpenAsked(fs, [](HWND first) {
    EXPECT_EQ(TextOf(FindWindowExA(first, nullptr, "Static", nullptr)), "Enter password: ");
    EXPECT_EQ(TextOf(FieldOf(first)), "guess");
    Answer(first, "wrong");
    HWND second = NextPrompt();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(TextOf(FieldOf(second)), "wrong");
    Answer(second, "inner");
  });
  ASSERT_GE(handle, 0);
  std::string read(kContent.size(), '\0');
  EXPECT_EQ(fs.FileRead(handle, read.data(), static_cast<int32_t>(read.size())), static_cast<int32_t>(read.size()));
  EXPECT_EQ(read, kContent);
  fs.FileClose(handle);
}

TEST_F(FilePassword, DismissingThePromptLeavesTheFileClosed) {
  TSingleFileSystem fs(FStorage, kReadOnly, "outer", "", "", 0, Env::Default());
  EXPECT_LT(OpenAsked(fs, [](HWND d) { Click(GetDlgItem(d, IDCANCEL)); }), 0);
}

}  // namespace
}  // namespace pictavo::testing
