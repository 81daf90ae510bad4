// The manager keeping the author's files safe and saying what it did, driven
// through its window under Wine: the question before an extraction replaces
// a file on disk and the summary after it, a storage only looked at left
// byte for byte as it was, passwords asked again when mistyped (with their
// reminder), the sizes a file's password reveals, and the words of counts.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
#include <set>

#include "authoring/CompressionNames.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "tests/plugin/dialogs/DialogDriver.h"
#include "tests/support/TempDir.h"
#include "tests/tools/manager/ManagerDriver.h"
#include "tools/manager/ManagerDialogs.h"
#include "tools/manager/SafetyDialogs.h"
#include "tools/manager/StorageTasks.h"
#include "tools/manager/WideText.h"
#include "ui/AboutDialog.h"

namespace pictavo::testing {
namespace {

using manager::PathText;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;
namespace fsys = std::filesystem;
using Answer = authoring::ReplaceAnswer;

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

void Store(TSingleFileSystem& fs, const std::string& name, const std::vector<uint8_t>& bytes,
           const std::string& password = {}, uint8_t compression = 0) {
  TSFSFileStream(&fs, name, kModeCreate, password, "", "", compression)
      .Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::string FindingsText(HWND findings) { return WindowText(GetDlgItem(findings, manager::kFindingsText)); }

// The texts of a dialog's static controls, in their order.
std::vector<std::string> StaticTexts(HWND dialog) {
  std::vector<std::string> texts;
  for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    char cls[16] = {};
    GetClassNameA(c, cls, sizeof cls);
    if (std::string(cls) == "Static") texts.push_back(WindowText(c));
  }
  return texts;
}

bool Shows(HWND dialog, const std::string& text) {
  const std::vector<std::string> texts = StaticTexts(dialog);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::string Cell(HWND list, const std::string& name, int column) {
  const int row = RowOf(list, name);
  return row < 0 ? "(no row " + name + ")" : CellText(list, row, column);
}

// A left click on the row's name, as the mouse gives it.
void ClickRow(HWND list, const std::string& name) {
  RECT r{};
  r.left = LVIR_LABEL;
  SendMessageA(list, LVM_GETITEMRECT, static_cast<WPARAM>(RowOf(list, name)), reinterpret_cast<LPARAM>(&r));
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  PostMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageA(list, WM_LBUTTONUP, 0, at);
}

void SelectOnly(HWND list, const std::string& name) {
  ASSERT_TRUE(SelectOnlyRow(list, name)) << name;
}

void TypeAndConfirm(HWND prompt, const std::string& text) {
  Type(FindWindowExA(prompt, nullptr, "Edit", nullptr), text);
  Click(GetDlgItem(prompt, IDOK));
}

// Three stored files over three older ones on disk: each answer to the
// question, or a row of them, leaves on disk what it says, and the summary
// counts what was extracted, names what was skipped and where it stopped.
TEST(ManagerSafety, ExtractAsksBeforeReplacingAndSaysWhatItDid) {
  struct Case {
    const char* Label;
    std::vector<Answer> Answers;  // in the order the files are asked about (the directory's)
    std::string Result;           // per file in that order: n new, o old
    std::vector<std::string> Summary;  // #1, #2, #3: the files' names in that order
  };
  const std::vector<Case> cases = {
      {"one by one", {Answer::Replace, Answer::Keep, Answer::Replace}, "non",
       {"2 files were extracted to OUT.", "1 file was skipped, kept as it was on disk:", "    #2"}},
      {"replace all", {Answer::ReplaceAll}, "nnn", {"3 files were extracted to OUT."}},
      {"skip all after one", {Answer::Replace, Answer::KeepAll}, "noo",
       {"1 file was extracted to OUT.", "2 files were skipped, kept as they were on disk:", "    #2", "    #3"}},
      {"cancel", {Answer::Keep, Answer::Quit}, "ooo",
       {"No file was extracted to OUT.", "1 file was skipped, kept as it was on disk:", "    #1",
        "Cancelled at \"#2\": it and the files after it were not extracted."}},
  };
  TempDir dir;
  const std::string store = dir.File("three.pst");
  TSingleFileSystem::CreateStorage(store, "", "", "", 2, -1, Env::Default());
  std::vector<std::string> order;  // the names in the order an extraction meets them
  {
    TSingleFileSystem fs(store, kReadWriteExclusive, "", "", "", 0, Env::Default());
    for (const char* name : {"a", "b", "c"}) Store(fs, std::string("\\") + name + ".txt", Bytes("new"), "", 1);
    for (const EntryDetails& e : fs.FolderEntries(kDirRoot)) order.push_back(e.Name);
  }
  ASSERT_EQ(order.size(), 3u);
  ManagerDriver ui;
  ui.Run([&] { ui.Window().OpenStorage(store); });
  ASSERT_NE(ui.Window().Storage(), nullptr);
  for (size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.Label);
    const fsys::path out = dir.Path() / ("out" + std::to_string(n));
    fsys::create_directories(out);
    for (const std::string& name : order) WriteAll((out / name).string(), Bytes("old!"));
    const int done = ui.Window().CompletedOperations();
    ui.Post([&ui, out] { ui.Window().ExtractTo(out, true); });
    for (size_t i = 0; i < c.Answers.size(); ++i) {
      HWND question = ui.WaitForDialog(manager::kReplaceCaption);
      ASSERT_NE(question, nullptr) << "question " << i;
      const std::string& file = order[i];
      EXPECT_EQ(WindowText(GetDlgItem(question, manager::kReplaceText)),
                "\"" + file + "\" is in " + PathText(out) + " already.");
      // Both files by size and date: 4 bytes on disk, 3 in the storage.
      EXPECT_TRUE(std::regex_match(WindowText(GetDlgItem(question, manager::kOnDiskText)),
                                   std::regex(R"(4 bytes, modified \d{4}-\d\d-\d\d \d\d:\d\d)")));
      EXPECT_TRUE(std::regex_match(WindowText(GetDlgItem(question, manager::kInStorageText)),
                                   std::regex(R"(3 bytes, modified \d{4}-\d\d-\d\d \d\d:\d\d)")));
      const int button = c.Answers[i] == Answer::Replace      ? manager::kReplaceButton
                         : c.Answers[i] == Answer::Keep       ? manager::kSkipButton
                         : c.Answers[i] == Answer::ReplaceAll ? manager::kReplaceAllButton
                         : c.Answers[i] == Answer::KeepAll    ? manager::kSkipAllButton
                                                              : IDCANCEL;
      Click(GetDlgItem(question, button));
      EXPECT_TRUE(WaitUntilGone(question));
    }
    std::vector<std::string> expected;
    for (std::string line : c.Summary) {
      if (const size_t at = line.find("OUT"); at != std::string::npos) line.replace(at, 3, PathText(out));
      if (const size_t at = line.find('#'); at != std::string::npos) line.replace(at, 2, order.at(line[at + 1] - '1'));
      expected.push_back(line);
    }
    if (expected.size() == 1) {
      EXPECT_EQ(ui.ConfirmMessage(), expected[0]);
    } else {
      HWND findings = nullptr;
      ASSERT_TRUE(WaitUntil([&] {
        findings = ui.FindDialog("Extracting");
        return findings != nullptr && GetDlgItem(findings, manager::kFindingsText) != nullptr;
      }));
      std::string text;
      for (const std::string& line : expected) text += line + "\r\n";
      EXPECT_EQ(FindingsText(findings), text);
      Click(GetDlgItem(findings, IDOK));
    }
    ui.WaitForOperations(done + 1);
    EXPECT_EQ(ui.FindDialog(manager::kReplaceCaption), nullptr);
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(Text(ReadAll((out / order[i]).string())), c.Result[i] == 'n' ? "new" : "old!") << order[i];
  }
}

// Open, browse, preview and close: neither the storage's bytes nor its
// modification time change. An add then does change it.
TEST(ManagerSafety, LookingAtAStorageWritesNothing) {
  TempDir dir;
  const std::string store = dir.File("look.pst");
  TSingleFileSystem::CreateStorage(store, "pw", "", "", 2, -1, Env::Default());
  {
    TSingleFileSystem fs(store, kReadWriteExclusive, "pw", "", "", 0, Env::Default());
    fs.CreateFolder("\\sub");
    Store(fs, "\\sub\\one.txt", Bytes(std::string(9000, 'x')), "", 2);
    Store(fs, "\\two.txt", Bytes("plain"));
  }
  // An old time, which any write would move, in whole seconds (what every
  // file system keeps).
  const auto old = std::chrono::floor<std::chrono::seconds>(fsys::file_time_type::clock::now() - std::chrono::hours(48));
  fsys::last_write_time(store, old);
  const std::vector<uint8_t> before = ReadAll(store);

  ManagerDriver ui;
  ui.Post([&ui, store] { ui.Window().OpenStorage(store); });
  HWND prompt = ui.WaitForDialog("Password for \"look.pst\"");
  ASSERT_NE(prompt, nullptr);
  TypeAndConfirm(prompt, "pw");
  ui.WaitForOperations(1);
  ASSERT_NE(ui.Window().Storage(), nullptr);
  ASSERT_FALSE(ui.Window().Storage()->ReadOnly);
  SelectOnly(ui.Window().List(), "two.txt");
  ui.Run([&] { ui.Window().ShowFolder(ui.Window().Storage()->FindEntry("\\sub")); });
  SelectOnly(ui.Window().List(), "one.txt");
  PressKey(ui.Handle(), VK_F5);
  ui.Run([&] { ui.Window().CloseStorage(); });
  EXPECT_EQ(ReadAll(store), before);
  EXPECT_EQ(fsys::last_write_time(store), old);

  // A change is written as before.
  const fsys::path extra = dir.Path() / "three.txt";
  WriteAll(extra.string(), Bytes("three"));
  ui.Post([&ui, store] { ui.Window().OpenStorage(store); });
  TypeAndConfirm(ui.WaitForDialog("Password for \"look.pst\""), "pw");
  ui.WaitForOperations(2);
  ui.Run([&] {
    ui.Window().AddPaths({extra}, ui.Window().DropChoice);
    ui.Window().CloseStorage();
  });
  EXPECT_NE(ReadAll(store), before);
  EXPECT_NE(fsys::last_write_time(store), old);
}

// A mistyped storage password is asked again, saying so; the reminder the
// storage keeps stands in every prompt; the right one opens it.
TEST(ManagerSafety, AWrongStoragePasswordIsAskedAgainWithTheReminder) {
  TempDir dir;
  const std::string store = dir.File("cat.pst");
  TSingleFileSystem::CreateStorage(store, "whiskers", "Name of the cat?", "Tom", 2, -1, Env::Default());
  ManagerDriver ui;
  ui.Post([&ui, store] { ui.Window().OpenStorage(store); });
  HWND prompt = ui.WaitForDialog("Password for \"cat.pst\"");
  ASSERT_NE(prompt, nullptr);
  EXPECT_TRUE(Shows(prompt, "Reminder: Name of the cat?"));
  EXPECT_TRUE(Shows(prompt, "Enter password: "));
  TypeAndConfirm(prompt, "Tom");
  EXPECT_TRUE(WaitUntilGone(prompt));
  prompt = ui.WaitForDialog("Password for \"cat.pst\"");
  ASSERT_NE(prompt, nullptr);
  EXPECT_TRUE(Shows(prompt, "Reminder: Name of the cat?"));
  EXPECT_TRUE(Shows(prompt, "Wrong password. Enter password again: "));
  TypeAndConfirm(prompt, "whiskers");
  ui.WaitForOperations(1);
  ASSERT_NE(ui.Window().Storage(), nullptr);
  EXPECT_TRUE(ui.Window().Storage()->Encrypted());
}

// A file with its own password: a wrong one is asked again; a cancelled
// prompt comes back when the file is clicked again; the right one shows the
// file's size and compression where "?" stood, and the status bar counts
// "1 protected file".
TEST(ManagerSafety, AFilePasswordIsAskedAgainAndRevealsTheFilesSize) {
  TempDir dir;
  const std::string store = dir.File("own.pst");
  const std::vector<uint8_t> content = Bytes(std::string(20000, 'p'));
  TSingleFileSystem::CreateStorage(store, "", "", "", 2, -1, Env::Default());
  {
    TSingleFileSystem fs(store, kReadWriteExclusive, "", "", "", 0, Env::Default());
    TSFSFileStream(&fs, "\\locked.txt", kModeCreate, "file pw", "Which colour?", "red", 1)
        .Write(content.data(), static_cast<int32_t>(content.size()));
    Store(fs, "\\plain.txt", Bytes("plain"));
  }
  ManagerDriver ui;
  ui.Run([&] { ui.Window().OpenStorage(store); });
  HWND list = ui.Window().List();
  EXPECT_EQ(Cell(list, "locked.txt", manager::kColSize), "?");
  EXPECT_EQ(Cell(list, "locked.txt", manager::kColCompression), "?");
  std::wstring status(128, L'\0');
  SendMessageW(ui.Window().Status(), SB_GETTEXTW, 2, reinterpret_cast<LPARAM>(status.data()));
  EXPECT_EQ(Utf8Of(status.c_str()), "No password, 1 protected file");

  const std::string caption = "Password for \"locked.txt\"";
  SelectOnly(list, "locked.txt");
  HWND prompt = ui.WaitForDialog(caption);
  ASSERT_NE(prompt, nullptr);
  EXPECT_TRUE(Shows(prompt, "Reminder: Which colour?"));
  TypeAndConfirm(prompt, "blue");
  EXPECT_TRUE(WaitUntilGone(prompt));
  prompt = ui.WaitForDialog(caption);
  ASSERT_NE(prompt, nullptr) << "asked again after a wrong one";
  EXPECT_TRUE(Shows(prompt, "Wrong password. Enter password again: "));
  Click(GetDlgItem(prompt, IDCANCEL));
  EXPECT_TRUE(WaitUntilGone(prompt));

  // The same row, still chosen, clicked again.
  ClickRow(list, "locked.txt");
  prompt = ui.WaitForDialog(caption);
  ASSERT_NE(prompt, nullptr) << "asked again on a click";
  TypeAndConfirm(prompt, "file pw");
  EXPECT_TRUE(WaitUntil([&] { return Cell(list, "locked.txt", manager::kColSize) == "20,000"; }));
  EXPECT_EQ(Cell(list, "locked.txt", manager::kColCompression), "zlib-fast");
  // Known from then on, through a refresh too.
  PressKey(ui.Handle(), VK_F5);
  ui.Run([] {});
  EXPECT_EQ(Cell(list, "locked.txt", manager::kColSize), "20,000");
}

// A cancelled add says how many files it added before the cancel, as many as
// the storage holds; while it runs, its window counts "File n of N".
TEST(ManagerSafety, ACancelledAddSaysWhatItAdded) {
  TempDir dir;
  const fsys::path many = dir.Path() / "many";
  fsys::create_directories(many);
  constexpr int kFiles = 40;
  std::mt19937 random(5);
  for (int i = 0; i < kFiles; ++i) {
    std::vector<uint8_t> bytes(400000);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    WriteAll((many / ("f" + std::to_string(100 + i) + ".bin")).string(), bytes);
  }
  const std::string store = dir.File("many.pst");
  TSingleFileSystem::CreateStorage(store, "", "", "", 2, -1, Env::Default());
  ManagerDriver ui;
  ui.Run([&] { ui.Window().OpenStorage(store); });
  ui.Window().DropChoice.Compression = 9;  // slow enough to be cancelled
  const int done = ui.Window().CompletedOperations();
  ui.Drop({many});
  HWND progress = ui.WaitForDialog("Adding");
  ASSERT_NE(progress, nullptr);
  HWND count = GetDlgItem(progress, manager::kProgressCount);
  const std::regex counting(R"(File ([0-9]+) of 40)");
  std::smatch match;
  std::string shown;
  EXPECT_TRUE(WaitUntil([&] {
    shown = WindowText(count);
    return std::regex_match(shown, match, counting) && std::stoi(match[1]) >= 2;
  })) << shown;
  Click(GetDlgItem(progress, IDCANCEL));
  const std::string summary = ui.ConfirmMessage();
  ui.WaitForOperations(done + 1);
  int added = 0;
  ui.Run([&] { added = static_cast<int>(ui.Window().Storage()->StorageInfo().Files); });
  EXPECT_GT(added, 0);
  EXPECT_LT(added, kFiles);
  EXPECT_EQ(summary, "Cancelled: " + std::to_string(added) + (added == 1 ? " file was" : " files were") +
                         " added before the cancel (of 40); the file being added then was undone, and the rest were "
                         "not added.");
}

// "1 file" and "2 files": the check's summary line counts in the right
// number, as the status bar does.
TEST(ManagerSafety, CountsTakeTheRightNumber) {
  TempDir dir;
  struct Case {
    int Files;
    const char* Check;
    const char* Status;
  };
  for (const Case& c : {Case{1, "1 file, 1 folder, ", "1 file, 1 folder"}, Case{2, "2 files, 1 folder, ", "2 files, 1 folder"}}) {
    const std::string store = dir.File("count" + std::to_string(c.Files) + ".pst");
    TSingleFileSystem::CreateStorage(store, "", "", "", 0, -1, Env::Default());
    {
      TSingleFileSystem fs(store, kReadWriteExclusive, "", "", "", 0, Env::Default());
      fs.CreateFolder("\\f");
      for (int i = 0; i < c.Files; ++i) Store(fs, "\\f\\" + std::to_string(i), Bytes("x"));
    }
    manager::TaskProgress progress;
    const manager::CheckReport report = manager::CheckStorage(store, "", progress);
    ASSERT_FALSE(report.Lines.empty());
    EXPECT_EQ(report.Lines[0].rfind(c.Check, 0), 0u) << report.Lines[0];
    EXPECT_EQ(progress.Items, 2);
    ManagerDriver ui;
    ui.Run([&] { ui.Window().OpenStorage(store); });
    std::wstring status(128, L'\0');
    SendMessageW(ui.Window().Status(), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(status.data()));
    EXPECT_EQ(Utf8Of(status.c_str()), c.Status);
  }
}

// The add options offer each compression by the name the status bar and the
// list give it; About names the manager.
TEST(ManagerSafety, OneNameForEachCompressionAndAboutNamesTheManager) {
  ManagerDriver ui;
  ui.Post([&ui] {
    manager::AddChoice choice;
    manager::AskAddOptions(ui.Handle(), choice);
  });
  HWND options = ui.WaitForDialog(manager::kAddOptionsCaption);
  ASSERT_NE(options, nullptr);
  HWND box = GetDlgItem(options, manager::kCompressionBox);
  std::set<std::string> offered;
  for (int i = 0; i < static_cast<int>(SendMessageA(box, CB_GETCOUNT, 0, 0)); ++i) {
    char text[64] = {};
    SendMessageA(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    offered.insert(text);
  }
  std::set<std::string> names;
  for (const authoring::CompressionName& c : authoring::kCompressionNames) names.insert(c.Name);
  EXPECT_EQ(offered, names);
  Click(GetDlgItem(options, IDCANCEL));
  EXPECT_TRUE(WaitUntilGone(options));

  ui.Command(manager::kCmdAbout);
  HWND about = ui.WaitForDialog("About");
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(WindowText(GetDlgItem(about, dialogs::ids::AboutTitle)), "Pictavo Manager");
  Click(GetDlgItem(about, IDOK));
  EXPECT_TRUE(WaitUntilGone(about));
}

}  // namespace
}  // namespace pictavo::testing
