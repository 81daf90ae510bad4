// The manager's reorganising verbs driven as an author would use them:
// labels edited in the list and the tree, entries cut and pasted or dragged
// onto a folder, the password change dialog, compact. Each outcome is read
// back through the engine.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "tests/plugin/dialogs/DialogDriver.h"
#include "tests/support/StoredFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestData.h"
#include "tests/tools/manager/ManagerDriver.h"
#include "tools/manager/ManagerVerbs.h"

namespace pictavo::testing {
namespace {

using test::TempDir;
namespace fsys = std::filesystem;

constexpr char kErrorCaption[] = "Pictavo Manager";

void Put(TSingleFileSystem& fs, const std::string& path, const std::vector<uint8_t>& bytes,
         const std::string& password = {}) {
  TSFSFileStream stream(&fs, path, kModeCreate, password);
  stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// A storage of files and folders, each file holding its own path's bytes
// (noise for the ones named "big").
std::string MakeStorage(TempDir& dir, const std::string& password, const std::vector<std::string>& folders,
                        const std::vector<std::string>& files) {
  const std::string store = dir.File("verbs.pst");
  TSingleFileSystem::CreateStorage(store, password, "", "", 0, -1, Env::Default());
  TSingleFileSystem fs(store, kReadWriteExclusive, password, "", "", 0, Env::Default());
  for (const std::string& f : folders) EXPECT_GE(fs.CreateFolder(f), 0) << f;
  for (const std::string& f : files)
    Put(fs, f, f.find("big") != std::string::npos ? test::NoiseBytes(400000, 3) : std::vector<uint8_t>(f.begin(), f.end()));
  return store;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

void OpenPlain(ManagerDriver& ui, const std::string& store) {
  ui.Run([&] { ui.Window().OpenStorage(store); });
  ASSERT_NE(ui.Window().Storage(), nullptr);
}

void OpenProtected(ManagerDriver& ui, const std::string& store, const std::string& password) {
  const int before = ui.Window().CompletedOperations();
  ui.Post([&ui, store] { ui.Window().OpenStorage(store); });
  HWND prompt = ui.WaitForDialog("Password for \"verbs.pst\"");
  ASSERT_NE(prompt, nullptr);
  Type(FindWindowExA(prompt, nullptr, "Edit", nullptr), password);
  Click(GetDlgItem(prompt, IDOK));
  ui.WaitForOperations(before + 1);
  ASSERT_NE(ui.Window().Storage(), nullptr);
}

// Typing into a Unicode field, one character at a time.
void TypeWide(HWND edit, const std::string& utf8) {
  SendMessageW(edit, EM_SETSEL, 0, -1);
  if (utf8.empty()) SendMessageW(edit, WM_CHAR, VK_BACK, 1);
  for (wchar_t c : WideOf(utf8)) SendMessageW(edit, WM_CHAR, c, 1);
}

// Selects the rows of those names (folders show as [name]), and only them.
void SelectRows(HWND list, const std::vector<std::string>& names) {
  LVITEMW clear{};
  clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear));
  for (const std::string& name : names) {
    const int row = RowOf(list, name);
    ASSERT_GE(row, 0) << name;
    LVITEMW set{};
    set.state = set.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&set));
  }
}

std::vector<std::string> SelectedRows(HWND list) {
  std::vector<std::string> names;
  for (int i = -1; (i = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, i, LVNI_SELECTED))) >= 0;) {
    wchar_t text[300] = {};
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = 300;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    names.push_back(Utf8Of(text));
  }
  return names;
}

// The tree's item labelled so (UTF-8).
HTREEITEM TreeItem(HWND tree, const std::string& label) {
  std::vector<HTREEITEM> pending{reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0))};
  while (!pending.empty()) {
    HTREEITEM item = pending.back();
    pending.pop_back();
    if (item == nullptr) continue;
    wchar_t text[300] = {};
    TVITEMW query{};
    query.mask = TVIF_TEXT | TVIF_HANDLE;
    query.hItem = item;
    query.pszText = text;
    query.cchTextMax = 300;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query));
    if (Utf8Of(text) == label) return item;
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
    pending.push_back(reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item))));
    pending.push_back(reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item))));
  }
  return nullptr;
}

// Ends a label edit the way the keyboard does: the new text typed into the
// control's edit, then Enter.
void EditLabel(HWND control, UINT getEdit, const std::string& text) {
  HWND edit = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (edit = reinterpret_cast<HWND>(SendMessageW(control, getEdit, 0, 0))) != nullptr; }));
  TypeWide(edit, text);
  PressKey(edit, VK_RETURN);
}

// A key pressed with Ctrl held, as the keyboard would: the accelerators read
// Ctrl from the key state of the window's thread. Returns once the window
// has taken the key (what it posts comes after it in its queue), so that
// what the test sends next does not overtake it.
void PressControlKey(ManagerDriver& ui, WPARAM key) {
  PressWith(ui, ui.Handle(), VK_CONTROL, key);
}

// The message box the operation shows: its text, once dismissed.
std::string Dismiss(ManagerDriver& ui, const std::string& caption = kErrorCaption) {
  HWND box = ui.WaitForDialog(caption);
  if (box == nullptr) return "(no message box)";
  const std::string text = ManagerDriver::MessageText(box);
  Click(GetDlgItem(box, IDOK));
  WaitUntilGone(box);
  return text;
}

// Where the middle of a tree item lies in the main window's client area,
// as lParam of a mouse message.
LPARAM TreeItemPoint(ManagerDriver& ui, HTREEITEM item) {
  const RECT r = TreeItemRect(ui.Window().Tree(), item);
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  MapWindowPoints(ui.Window().Tree(), ui.Handle(), &p, 1);
  return MAKELPARAM(p.x, p.y);
}

// A drag as the controls report it: the list's or the tree's begin-drag
// notification, the mouse moved over the target, the button let go there.
void DropAt(ManagerDriver& ui, LPARAM at) {
  PostMessageW(ui.Handle(), WM_MOUSEMOVE, MK_LBUTTON, at);
  PostMessageW(ui.Handle(), WM_LBUTTONUP, 0, at);
}

void DragListSelection(ManagerDriver& ui, LPARAM at) {
  HWND list = ui.Window().List();
  NMLISTVIEW begin{};
  begin.hdr = {list, static_cast<UINT_PTR>(GetDlgCtrlID(list)), LVN_BEGINDRAG};
  begin.iItem = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  SendMessageW(ui.Handle(), WM_NOTIFY, begin.hdr.idFrom, reinterpret_cast<LPARAM>(&begin));
  DropAt(ui, at);
}

void DragTreeFolder(ManagerDriver& ui, HTREEITEM item, LPARAM at) {
  HWND tree = ui.Window().Tree();
  NMTREEVIEWW begin{};
  begin.hdr = {tree, static_cast<UINT_PTR>(GetDlgCtrlID(tree)), TVN_BEGINDRAGW};
  begin.itemNew.mask = TVIF_HANDLE | TVIF_PARAM;
  begin.itemNew.hItem = item;
  TVITEMW query{};
  query.mask = TVIF_PARAM | TVIF_HANDLE;
  query.hItem = item;
  SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query));
  begin.itemNew.lParam = query.lParam;
  SendMessageW(ui.Handle(), WM_NOTIFY, begin.hdr.idFrom, reinterpret_cast<LPARAM>(&begin));
  DropAt(ui, at);
}

// What the engine says of a path in the manager's open storage.
int32_t EntryOf(ManagerDriver& ui, const std::string& path) {
  int32_t n = -1;
  ui.Run([&] { n = ui.Window().Storage()->FindEntry(path); });
  return n;
}

// F2 in the list and a label edit in the tree rename in place: each entry
// keeps its number, so its place in its folder's order, and its content.
TEST(ManagerVerbs, RenamesInTheListAndTheTree) {
  TempDir dir;
  const std::string store = MakeStorage(dir, "", {"\\Folder"}, {"\\a.txt", "\\b.txt", "\\Folder\\c.txt"});
  ManagerDriver ui;
  OpenPlain(ui, store);
  HWND list = ui.Window().List();
  const int32_t a = EntryOf(ui, "\\a.txt");

  SelectRows(list, {"a.txt"});
  ui.Run([&] { SetFocus(list); });
  int done = ui.Window().CompletedOperations();
  PressKey(list, VK_F2);
  EditLabel(list, LVM_GETEDITCONTROL, "Noël.txt");
  ui.WaitForOperations(done + 1);
  EXPECT_EQ(EntryOf(ui, "\\No\xEBl.txt"), a);
  EXPECT_LT(EntryOf(ui, "\\a.txt"), 0);
  EXPECT_EQ(SelectedRows(list), std::vector<std::string>{"Noël.txt"});
  ui.Run([&] { EXPECT_EQ(ReadStored(*ui.Window().Storage(), "\\No\xEBl.txt"), Bytes("\\a.txt")); });

  // The folder's label starts as its name, without the list's brackets; a
  // change of case alone is a rename too.
  const int32_t folder = EntryOf(ui, "\\Folder");
  done = ui.Window().CompletedOperations();
  SendMessageW(ui.Window().Tree(), TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(TreeItem(ui.Window().Tree(), "Folder")));
  EditLabel(ui.Window().Tree(), TVM_GETEDITCONTROL, "FOLDER");
  ui.WaitForOperations(done + 1);
  ui.Run([&] { EXPECT_EQ(ui.Window().Storage()->EntryInfo(folder).Name, "FOLDER"); });
  EXPECT_NE(TreeItem(ui.Window().Tree(), "FOLDER"), nullptr);
  ui.Run([&] { EXPECT_EQ(ReadStored(*ui.Window().Storage(), "\\FOLDER\\c.txt"), Bytes("\\Folder\\c.txt")); });

  // The folder's row in the list starts its edit from the bare name.
  done = ui.Window().CompletedOperations();
  SendMessageW(list, LVM_EDITLABELW, static_cast<WPARAM>(RowOf(list, "[FOLDER]")), 0);
  HWND edit = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (edit = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETEDITCONTROL, 0, 0))) != nullptr; }));
  EXPECT_EQ(WindowText(edit), "FOLDER");
  PressKey(edit, VK_ESCAPE);
  ui.WaitForOperations(done + 1);
  EXPECT_EQ(EntryOf(ui, "\\FOLDER"), folder);
}

// A name that another entry of the folder has (case folded as the storage
// compares names), one the code page cannot hold, and names no entry can
// have are refused with a message; nothing changes.
TEST(ManagerVerbs, RefusesNamesThatCannotBe) {
  TempDir dir;
  const std::string store = MakeStorage(dir, "", {}, {"\\a.txt", "\\b.txt"});
  ManagerDriver ui;
  OpenPlain(ui, store);
  HWND list = ui.Window().List();
  const struct {
    const char* name;
    const char* said;
  } cases[] = {
      {"B.TXT", "\"B.TXT\" already exists in this folder."},
      {"\xCE\xA9mega.txt", "cannot hold its characters"},  // a Greek letter on a Western system
      {"a:b.txt", "cannot be . or .. or hold any of"},
      {"..", "cannot be . or .. or hold any of"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int done = ui.Window().CompletedOperations();
    SendMessageW(list, LVM_EDITLABELW, static_cast<WPARAM>(RowOf(list, "a.txt")), 0);
    EditLabel(list, LVM_GETEDITCONTROL, c.name);
    EXPECT_NE(Dismiss(ui).find(c.said), std::string::npos);
    ui.WaitForOperations(done + 1);
    EXPECT_GE(EntryOf(ui, "\\a.txt"), 0);
    EXPECT_GE(RowOf(list, "a.txt"), 0);
  }
}

// Ctrl+X on two files, then Ctrl+V in a folder, moves them there; a drag of
// a file from the list onto a folder of the tree, and of a tree folder onto
// another, moves those. Entries keep their numbers and contents.
TEST(ManagerVerbs, MovesByCutAndPasteAndByDragging) {
  TempDir dir;
  const std::string store =
      MakeStorage(dir, "", {"\\Into", "\\Other"}, {"\\one.txt", "\\two.txt", "\\three.txt", "\\Other\\deep.txt"});
  ManagerDriver ui;
  OpenPlain(ui, store);
  HWND list = ui.Window().List();
  HWND tree = ui.Window().Tree();
  const int32_t one = EntryOf(ui, "\\one.txt"), two = EntryOf(ui, "\\two.txt");

  SelectRows(list, {"one.txt", "two.txt"});
  ui.Run([&] { SetFocus(list); });
  PressControlKey(ui, 'X');
  ui.Run([&] { ui.Window().ShowFolder(ui.Window().Storage()->FindEntry("\\Into")); });
  int done = ui.Window().CompletedOperations();
  PressControlKey(ui, 'V');
  ui.WaitForOperations(done + 1);
  EXPECT_EQ(EntryOf(ui, "\\Into\\one.txt"), one);
  EXPECT_EQ(EntryOf(ui, "\\Into\\two.txt"), two);
  EXPECT_LT(EntryOf(ui, "\\one.txt"), 0);
  // The folder stays shown, the pasted files chosen in it.
  EXPECT_EQ(SelectedRows(list), (std::vector<std::string>{"one.txt", "two.txt"}));
  ui.Run([&] { EXPECT_EQ(ReadStored(*ui.Window().Storage(), "\\Into\\one.txt"), Bytes("\\one.txt")); });

  // A file of the list dropped on a tree folder.
  ui.Run([&] { ui.Window().ShowFolder(kDirRoot); });
  const int32_t three = EntryOf(ui, "\\three.txt");
  SelectRows(list, {"three.txt"});
  done = ui.Window().CompletedOperations();
  DragListSelection(ui, TreeItemPoint(ui, TreeItem(tree, "Other")));
  ui.WaitForOperations(done + 1);
  EXPECT_EQ(EntryOf(ui, "\\Other\\three.txt"), three);

  // A tree folder dropped on another takes everything in it along.
  const int32_t other = EntryOf(ui, "\\Other");
  done = ui.Window().CompletedOperations();
  DragTreeFolder(ui, TreeItem(tree, "Other"), TreeItemPoint(ui, TreeItem(tree, "Into")));
  ui.WaitForOperations(done + 1);
  EXPECT_EQ(EntryOf(ui, "\\Into\\Other"), other);
  ui.Run([&] { EXPECT_EQ(ReadStored(*ui.Window().Storage(), "\\Into\\Other\\deep.txt"), Bytes("\\Other\\deep.txt")); });
  EXPECT_NE(TreeItem(tree, "Other"), nullptr);  // shown at its new place
}

// A folder dragged into its own subfolder, and a paste onto a name the
// folder already has (in another case), are refused and change nothing.
TEST(ManagerVerbs, RefusesMovesIntoItselfAndOntoATakenName) {
  TempDir dir;
  const std::string store =
      MakeStorage(dir, "", {"\\Top", "\\Top\\Sub", "\\Else"}, {"\\x.txt", "\\Else\\X.TXT"});
  ManagerDriver ui;
  OpenPlain(ui, store);
  HWND tree = ui.Window().Tree();
  int done = ui.Window().CompletedOperations();
  DragTreeFolder(ui, TreeItem(tree, "Top"), TreeItemPoint(ui, TreeItem(tree, "Sub")));
  EXPECT_NE(Dismiss(ui).find("cannot move a folder into itself"), std::string::npos);
  ui.WaitForOperations(done + 1);
  EXPECT_GE(EntryOf(ui, "\\Top\\Sub"), 0);

  SelectRows(ui.Window().List(), {"x.txt"});
  ui.Run([&] { SetFocus(ui.Window().List()); });
  PressControlKey(ui, 'X');
  ui.Run([&] { ui.Window().ShowFolder(ui.Window().Storage()->FindEntry("\\Else")); });
  done = ui.Window().CompletedOperations();
  PressControlKey(ui, 'V');
  EXPECT_NE(Dismiss(ui).find("already exists"), std::string::npos);
  ui.WaitForOperations(done + 1);
  EXPECT_GE(EntryOf(ui, "\\x.txt"), 0);
}

// A click whose handler shows a message box: posted, so that the test can
// answer the box.
void ClickLater(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

HWND OpenPasswordDialog(ManagerDriver& ui) {
  ui.Command(manager::kCmdChangePassword);
  return ui.WaitForDialog(manager::kChangePasswordCaption);
}

// The storage's password changed in the dialog: the strength is shown as it
// is typed, the storage stays open, and afterwards only the new password
// opens it, with its reminder and its files whole.
TEST(ManagerVerbs, ChangesTheStoragePassword) {
  TempDir dir;
  const std::string store = MakeStorage(dir, "old one", {"\\Folder"}, {"\\Folder\\big.bin", "\\small.txt"});
  ManagerDriver ui;
  OpenProtected(ui, store, "old one");
  ui.Run([&] { ui.Window().ShowFolder(ui.Window().Storage()->FindEntry("\\Folder")); });
  const int done = ui.Window().CompletedOperations();
  HWND d = OpenPasswordDialog(ui);
  ASSERT_NE(d, nullptr);
  HWND strength = GetDlgItem(d, manager::kStrengthText), warning = GetDlgItem(d, manager::kStrengthWarning);
  TypeWide(GetDlgItem(d, manager::kNewPasswordField), "abc");
  EXPECT_EQ(WindowText(strength).rfind("Password strength: ", 0), 0u) << WindowText(strength);
  EXPECT_NE(WindowText(strength).find("to guess at 3.5 million guesses a second (one processor core)."),
            std::string::npos);
  EXPECT_EQ(WindowText(warning),
            "Warning: a weak password: anyone who has the storage file can find it in that time; a longer one "
            "(several unrelated words) is safer.");
  const std::string next = "Kp7#wQ2!vL9$xR4&mZ";
  TypeWide(GetDlgItem(d, manager::kNewPasswordField), next);
  EXPECT_EQ(WindowText(warning), "");
  // Typed differently twice: refused, the dialog stays.
  TypeWide(GetDlgItem(d, manager::kNewPasswordAgainField), next + "x");
  ClickLater(GetDlgItem(d, IDOK));
  EXPECT_EQ(Dismiss(ui), "The two passwords differ.");
  TypeWide(GetDlgItem(d, manager::kNewPasswordAgainField), next);
  TypeWide(GetDlgItem(d, manager::kReminderQuestionField), "Which harbour?");
  TypeWide(GetDlgItem(d, manager::kReminderAnswerField), "the old one");
  Click(GetDlgItem(d, IDOK));
  ui.WaitForOperations(done + 1);

  ASSERT_NE(ui.Window().Storage(), nullptr);
  ui.Run([&] {
    EXPECT_TRUE(ui.Window().Storage()->Encrypted());
    EXPECT_FALSE(ui.Window().Storage()->ReadOnly);
    EXPECT_EQ(ReadStored(*ui.Window().Storage(), "\\Folder\\big.bin"), test::NoiseBytes(400000, 3));
  });
  EXPECT_GE(RowOf(ui.Window().List(), "big.bin"), 0);  // the folder shown stays
  ui.Run([&] { ui.Window().CloseStorage(); });
  EXPECT_TRUE(CheckPassword(store, next, Env::Default()));
  EXPECT_FALSE(CheckPassword(store, "old one", Env::Default()));
  EXPECT_EQ(StoragePasswordQuestion(store, Env::Default()), "Which harbour?");
  TSingleFileSystem fs(store, kReadOnly, next, "", "", 0, Env::Default());
  EXPECT_EQ(ReadStored(fs, "\\small.txt"), Bytes("\\small.txt"));
}

// The storage's password removed, then a file given its own: the dialog
// offers the chosen file, and the engine sees both changes.
TEST(ManagerVerbs, RemovesTheStoragePasswordAndSetsAFilesOwn) {
  TempDir dir;
  const std::string store = MakeStorage(dir, "old one", {}, {"\\a.txt", "\\b.txt"});
  ManagerDriver ui;
  OpenProtected(ui, store, "old one");
  int done = ui.Window().CompletedOperations();
  HWND d = OpenPasswordDialog(ui);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, manager::kFileTargetButton)));  // no file chosen
  Click(GetDlgItem(d, manager::kRemovePasswordBox));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, manager::kNewPasswordField)));
  Click(GetDlgItem(d, IDOK));
  ui.WaitForOperations(done + 1);
  ASSERT_NE(ui.Window().Storage(), nullptr);
  ui.Run([&] { EXPECT_FALSE(ui.Window().Storage()->Encrypted()); });

  SelectRows(ui.Window().List(), {"b.txt"});
  done = ui.Window().CompletedOperations();
  d = OpenPasswordDialog(ui);
  ASSERT_NE(d, nullptr);
  Click(GetDlgItem(d, manager::kFileTargetButton));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, manager::kCurrentPasswordField)));  // it has none yet
  TypeWide(GetDlgItem(d, manager::kNewPasswordField), "file secret");
  TypeWide(GetDlgItem(d, manager::kNewPasswordAgainField), "file secret");
  Click(GetDlgItem(d, IDOK));
  ui.WaitForOperations(done + 1);
  EXPECT_EQ(SelectedRows(ui.Window().List()), std::vector<std::string>{"b.txt"});
  ui.Run([&] { ui.Window().CloseStorage(); });

  EXPECT_TRUE(CheckPassword(store, "", Env::Default()));
  TSingleFileSystem fs(store, kReadOnly, "", "", "", 0, Env::Default());
  EXPECT_FALSE(fs.Encrypted());
  EXPECT_TRUE(fs.CheckItemPassword("\\b.txt", "file secret"));
  EXPECT_FALSE(fs.CheckItemPassword("\\b.txt", ""));
  EXPECT_EQ(ReadStored(fs, "\\b.txt", "file secret"), Bytes("\\b.txt"));
  EXPECT_EQ(ReadStored(fs, "\\a.txt"), Bytes("\\a.txt"));
}

// After deletes, compact gives the free pages back: the file shrinks, the
// summary says by how much, what is left reads as before and the storage
// stays open with the same folder shown.
TEST(ManagerVerbs, CompactShrinksAStorageAfterDeletes) {
  TempDir dir;
  const std::string store =
      MakeStorage(dir, "pw", {"\\Keep"}, {"\\big1.bin", "\\big2.bin", "\\Keep\\big3.bin", "\\Keep\\note.txt"});
  const auto before = fsys::file_size(store);
  ManagerDriver ui;
  OpenProtected(ui, store, "pw");
  // Deleted as the author does: Del on the list, the question answered.
  SelectRows(ui.Window().List(), {"big1.bin", "big2.bin"});
  ui.Run([&] { SetFocus(ui.Window().List()); });
  int deleted = ui.Window().CompletedOperations();
  PressKey(ui.Window().List(), VK_DELETE);
  HWND question = ui.WaitForDialog(kErrorCaption);
  ASSERT_NE(question, nullptr);
  Click(GetDlgItem(question, IDYES));
  ui.WaitForOperations(deleted + 1);
  ASSERT_LT(EntryOf(ui, "\\big1.bin"), 0);
  EXPECT_GE(fsys::file_size(store), before);  // the free pages stay in the file
  ui.Run([&] { ui.Window().ShowFolder(ui.Window().Storage()->FindEntry("\\Keep")); });
  const int done = ui.Window().CompletedOperations();
  ui.Command(manager::kCmdCompact);
  const std::string summary = Dismiss(ui, manager::kCompactCaption);
  ui.WaitForOperations(done + 1);
  const auto after = fsys::file_size(store);
  EXPECT_LT(after + 700000, before);
  EXPECT_NE(summary.find("verbs.pst: "), std::string::npos) << summary;
  EXPECT_NE(summary.find(" bytes won)."), std::string::npos) << summary;
  ASSERT_NE(ui.Window().Storage(), nullptr);
  EXPECT_GE(RowOf(ui.Window().List(), "big3.bin"), 0);
  ui.Run([&] {
    EXPECT_EQ(ReadStored(*ui.Window().Storage(), "\\Keep\\big3.bin"), test::NoiseBytes(400000, 3));
    EXPECT_EQ(ReadStored(*ui.Window().Storage(), "\\Keep\\note.txt"), Bytes("\\Keep\\note.txt"));
  });
}

}  // namespace
}  // namespace pictavo::testing
