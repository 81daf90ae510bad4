// Storage > Update from Folder driven through the window's own messages under
// Wine and a display: a folder dropped on the window, edited on the host, and
// refreshed; the confirmation is answered by clicks (with and without the
// removal of what the folder no longer has) and the summary read.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "storage/filesystem/SingleFileSystem.h"
#include "tests/plugin/dialogs/DialogDriver.h"
#include "tests/support/StoredFiles.h"
#include "tests/support/TempDir.h"
#include "tests/tools/manager/ManagerDriver.h"
#include "tools/manager/ManagerDialogs.h"
#include "tools/manager/UpdateFromFolder.h"

namespace pictavo::testing {
namespace {

using test::TempDir;
namespace fsys = std::filesystem;

void WriteText(const fsys::path& file, const std::string& text) {
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  test::WriteAll(file.string(), bytes);
}

std::string StoredText(ManagerDriver& ui, const std::string& path) {
  std::string text;
  ui.Run([&] {
    const std::vector<uint8_t> bytes = ReadStored(*ui.Window().Storage(), path);
    text.assign(bytes.begin(), bytes.end());
  });
  return text;
}

bool Holds(ManagerDriver& ui, const std::string& path) {
  bool found = false;
  ui.Run([&] { found = ui.Window().Storage()->FindEntry(path) >= 0; });
  return found;
}

// Posts the window's message for a refresh from folder, answers the
// confirmation (removing what is missing or not, or cancelling) and gives
// the summary's text ("" when cancelled).
std::string UpdateThroughTheWindow(ManagerDriver& ui, const fsys::path& folder, bool removeMissing,
                                   bool confirm = true) {
  const int done = ui.Window().CompletedOperations();
  PostMessageW(ui.Handle(), manager::kUpdateFromFolderMessage, 0, reinterpret_cast<LPARAM>(&folder));
  HWND ask = ui.WaitForDialog(manager::kUpdateCaption);
  EXPECT_NE(ask, nullptr);
  if (ask == nullptr) return "(no confirmation)";
  if (removeMissing) Click(GetDlgItem(ask, manager::kRemoveMissingBox));
  Click(GetDlgItem(ask, confirm ? IDOK : IDCANCEL));
  std::string text;
  if (confirm) {
    HWND summary = ui.WaitForDialog(manager::kUpdateSummaryCaption);
    EXPECT_NE(summary, nullptr);
    if (summary == nullptr) return "(no summary)";
    text = WindowText(GetDlgItem(summary, manager::kFindingsText));
    Click(GetDlgItem(summary, IDOK));
  }
  ui.WaitForOperations(done + 1);
  return text;
}

TEST(ManagerUpdate, OnlyNewAndChangedFilesAreStoredAndMissingOnesGoWhenAsked) {
  TempDir dir;
  const fsys::path album = dir.Path() / "album";
  fsys::create_directories(album / "old");
  WriteText(album / "same.txt", "same");
  WriteText(album / "size.txt", "short");
  WriteText(album / "time.txt", "tick");
  WriteText(album / "old" / "gone.txt", "gone");
  const std::string store = dir.File("s.pst");
  TSingleFileSystem::CreateStorage(store, "", "", "", 2, -1, Env::Default());

  ManagerDriver ui;
  ui.Run([&] { ui.Window().OpenStorage(store); });
  ASSERT_NE(ui.Window().Storage(), nullptr);
  int done = ui.Window().CompletedOperations();
  ui.Drop({album});
  ui.WaitForOperations(done + 1);
  ASSERT_TRUE(Holds(ui, "\\album\\old\\gone.txt"));

  // The menu offers it while a storage is open.
  wchar_t label[64] = {};
  GetMenuStringW(GetMenu(ui.Handle()), manager::kCmdUpdateFromFolder, label, 64, MF_BYCOMMAND);
  EXPECT_EQ(Utf8Of(label), "&Update from Folder...");

  WriteText(album / "size.txt", "longer than before");
  const auto time = fsys::last_write_time(album / "time.txt");
  WriteText(album / "time.txt", "tock");  // the same size
  fsys::last_write_time(album / "time.txt", time + std::chrono::seconds(4));
  WriteText(album / "new.txt", "fresh");
  fsys::remove_all(album / "old");

  // Cancelled at the confirmation: nothing is written.
  EXPECT_EQ(UpdateThroughTheWindow(ui, album, true, false), "");
  EXPECT_EQ(StoredText(ui, "\\album\\size.txt"), "short");

  EXPECT_EQ(UpdateThroughTheWindow(ui, album, false),
            "1 file added, 2 replaced, 1 unchanged, 2 kept that the folder no longer has.\r\n");
  EXPECT_EQ(StoredText(ui, "\\album\\size.txt"), "longer than before");
  EXPECT_EQ(StoredText(ui, "\\album\\time.txt"), "tock");
  EXPECT_EQ(StoredText(ui, "\\album\\new.txt"), "fresh");
  EXPECT_TRUE(Holds(ui, "\\album\\old\\gone.txt"));

  // The next refresh finds the edits stored, and removes what is gone.
  EXPECT_EQ(UpdateThroughTheWindow(ui, album, true), "0 files added, 0 replaced, 4 unchanged, 2 removed.\r\n");
  EXPECT_FALSE(Holds(ui, "\\album\\old"));
  EXPECT_FALSE(Holds(ui, "\\album\\old\\gone.txt"));
  EXPECT_EQ(StoredText(ui, "\\album\\same.txt"), "same");
}

// A changed file that vanishes is named in the summary while the others are
// refreshed; the stored version stays.
TEST(ManagerUpdate, AFileThatCannotBeReadIsNamedAndTheOthersAreStored) {
  TempDir dir;
  const fsys::path album = dir.Path() / "album";
  fsys::create_directories(album);
  WriteText(album / "a.txt", "a");
  WriteText(album / "b.txt", "b");
  const std::string store = dir.File("s.pst");
  TSingleFileSystem::CreateStorage(store, "", "", "", 0, -1, Env::Default());

  ManagerDriver ui;
  ui.Run([&] { ui.Window().OpenStorage(store); });
  int done = ui.Window().CompletedOperations();
  ui.Drop({album});
  ui.WaitForOperations(done + 1);
  WriteText(album / "a.txt", "a, locked now");
  WriteText(album / "b.txt", "b, changed");
  // Held open without sharing: the refresh cannot read it.
  HANDLE locked = CreateFileW((album / "a.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  const std::string summary = UpdateThroughTheWindow(ui, album, true);
  CloseHandle(locked);
  EXPECT_EQ(summary.substr(0, summary.find("\r\n")), "0 files added, 1 replaced, 0 unchanged, 1 could not be done.");
  EXPECT_NE(summary.find("a.txt: "), std::string::npos) << summary;
  EXPECT_EQ(StoredText(ui, "\\album\\a.txt"), "a");
  EXPECT_EQ(StoredText(ui, "\\album\\b.txt"), "b, changed");
}

}  // namespace
}  // namespace pictavo::testing
