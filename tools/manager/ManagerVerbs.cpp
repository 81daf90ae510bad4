// The window's side of the reorganising verbs (ManagerVerbs.h): label edits,
// drags within the window, Cut and Paste, the password change and compact.
// The storage work is the authoring library's, as the tool's is: a rename or
// a move rewrites one directory record (authoring/Move.h), a new storage
// password and a compact build a copy that takes the storage's place only
// when whole (authoring/Reprotect.h, authoring/Compact.h).
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>

#include "authoring/Compact.h"
#include "authoring/Move.h"
#include "authoring/Reprotect.h"
#include "authoring/StorageSwitch.h"
#include "authoring/StoredPaths.h"
#include "storage/engine/crypto/SecureWipe.h"
#include "storage/engine/directory/TDIRItem.h"
#include "tools/manager/ManagerVerbs.h"
#include "tools/manager/Feedback.h"
#include "tools/manager/ManagerWindow.h"
#include "tools/manager/WideText.h"

namespace pictavo::manager {

namespace {

// How deep a folder tree a compact follows before it calls the directory
// damaged (as the tool does).
constexpr int kMaxFolderDepth = 1000;
// No folder under the mouse.
constexpr int32_t kNoDropFolder = INT32_MIN;

// The quotes are put round the text as it stands; a quote inside it is not escaped, which is
// enough for a message meant to be read.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The text of an 8-bit notification (ANSI code page); null stays null.
std::optional<std::wstring> FromAnsi(const char* text) {
  if (text == nullptr) return std::nullopt;
  // With -1 as the length the count includes the closing null: "ab" gives 3. The buffer is that
  // long for the second call and is cut back to 2 by the resize. A failed conversion gives 0, so
  // the buffer holds one null and the result is an empty string, which EndLabelEdit does not take
  // for a cancelled edit as it does a null.
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 1), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
  wide.resize(wcslen(wide.c_str()));
  return wide;
}

// An authoring job's progress in the shared counters the progress window
// reads: entries (Advance) or stored bytes (StartFile and FileBytes).
class ProgressOfTask : public authoring::Progress {
public:
  // Both references are kept, not copied, so the counters and the code page must outlive the
  // adapter. countsBytes settles which reports move Done: FileBytes when true, Advance when false.
  // The other kind is ignored, so one job's bytes and entries are not added together.
  ProgressOfTask(TaskProgress& progress, const CodePage& names, bool countsBytes)
      : FProgress(progress), FNames(names), FBytes(countsBytes) {}
  void Total(int64_t total) override { FProgress.Total = total; }
  void Current(const std::string& path) override { FProgress.SetCurrent(ShownName(FNames, path)); }
  // FileBytes tells how far the current file has come, not how much was added since the last
  // report, so the sum before the file is kept as its base. With 500 bytes done before it, reports
  // of 100 and then 200 set Done to 600 and 700, not 800.
  void StartFile() override { FBase = FProgress.Done; }
  void FileBytes(int64_t done) override {
    if (FBytes) FProgress.Done = FBase + done;
  }
  void Advance(int64_t n) override {
    if (!FBytes) FProgress.Done += n;
  }
  // The job learns of a cancel only when it asks here; setting the flag interrupts nothing by
  // itself.
  bool Cancelled() override { return FProgress.Cancel; }

private:
  TaskProgress& FProgress;
  const CodePage& FNames;
  bool FBytes;
  int64_t FBase = 0;
};


// f.Subject is in the storage's code page and goes through ShownName before it is quoted. The
// switch has no default: a problem without a case of its own falls through to the failure's own
// message at the end.
std::string MoveText(const authoring::MoveFailure& f, const CodePage& names) {
  const std::string subject = Quoted(ShownName(names, f.Subject));
  using authoring::MoveProblem;
  switch (f.What) {
    case MoveProblem::NoSource: return subject + ": no such file or folder in the storage (any more).";
    case MoveProblem::RootSource: return "The root folder cannot be moved.";
    case MoveProblem::NoFolder: return subject + ": no such folder in the storage.";
    case MoveProblem::NotAFolder: return subject + " is not a folder.";
    case MoveProblem::NameTaken: return subject + " already exists in the storage.";
    case MoveProblem::IntoItself:
      return subject + ": cannot move a folder into itself (" + Quoted(ShownName(names, f.Other)) + ").";
    case MoveProblem::BadName: return subject + " is not a name a stored file or folder can have.";
    case MoveProblem::Refused: return subject + " cannot be moved.";
  }
  return f.Message();
}

std::string ReprotectText(const authoring::ReprotectFailure& f, const CodePage& names, const std::string& storage) {
  const std::string subject = Quoted(ShownName(names, f.Subject));
  // The first of these that is there wins: the failure's own text, then a nonzero engine code,
  // then a fixed phrase. A code of 0 counts as no code, so the message does not read "engine code
  // 0".
  const std::string reason =
      !f.Reason.empty() ? f.Reason : f.Code != 0 ? "engine code " + std::to_string(f.Code) : "no reason given";
  using authoring::ReprotectProblem;
  switch (f.What) {
    case ReprotectProblem::Embedded:
      return storage + " lies behind other data in its file: only a storage that stands in a file of its own can "
                       "have its password changed.";
    case ReprotectProblem::CopyFailed:
      return subject + ": cannot copy it (" + reason + "); " + storage + " was left as it was.";
    case ReprotectProblem::FlushFailed:
      return storage + ": cannot flush its new copy (" + reason + "); it was left as it was.";
    case ReprotectProblem::NoSuchFile: return subject + ": no such file in the storage.";
    case ReprotectProblem::NotAFile: return subject + " is a folder, not a file.";
    case ReprotectProblem::WrongPassword: return "Wrong password for " + subject + ".";
    case ReprotectProblem::KeyUncertain:
      return subject + ": its password cannot be checked for certain (it was stored before key checks): extract it "
                       "and add it again with the new password.";
    case ReprotectProblem::WriteStopped:
      return subject + ": cannot write its new version (" + reason + "); the old one is kept.";
    case ReprotectProblem::CannotReplace:
      return subject + ": its new version cannot take its place (" + reason + "); the old one is kept.";
  }
  return f.Message();
}

std::string CompactText(const authoring::CompactFailure& f, const CodePage& names, const std::string& storage) {
  using authoring::CompactProblem;
  switch (f.What) {
    case CompactProblem::Embedded:
      return storage + " lies behind other data in its file: only a storage that stands in a file of its own can be "
                       "compacted.";
    case CompactProblem::TooDeep:
      return Quoted(ShownName(names, f.Subject)) + ": folders nested deeper than " + std::to_string(kMaxFolderDepth) +
             " (a damaged directory?); Check Storage tells more.";
    case CompactProblem::CopyFailed:
      return Quoted(ShownName(names, f.Subject)) + ": cannot copy it (engine code " + std::to_string(f.Code) + "); " +
             storage + " was left as it was.";
    case CompactProblem::FlushFailed: {
      std::string reason = f.Reason;
      // Without a text the reason may still lie in the kept exception. An exception pointer cannot
      // be asked for its message, so it is thrown again here and caught at once to read what().
      if (reason.empty() && f.Cause) try {
          std::rethrow_exception(f.Cause);
        } catch (const std::exception& e) {
          reason = e.what();
        }
      return storage + ": cannot flush its new copy (" + reason + "); it was left as it was.";
    }
  }
  return f.Message();
}

// A new name typed in a label: what is wrong with it, or nothing.
std::string NameRefusal(const std::string& name, const std::optional<std::string>& stored, const CodePage& names) {
  // The tests run from the plainest to the most particular, and the order matters: stored is read
  // for its length only after the test that it holds a value. The forbidden characters are looked
  // for in the UTF-8 name, which works byte by byte because an ASCII byte is never part of a
  // longer UTF-8 character.
  if (name.empty()) return "A name cannot be empty.";
  if (name == "." || name == ".." || name.find_first_of("\\/:*?\"<>|") != std::string::npos)
    return "A name cannot be . or .. or hold any of \\ / : * ? \" < > |.";
  if (!stored)
    return Quoted(name) + " cannot be a name here: the storage's code page (" + std::to_string(names.Number()) +
           ") cannot hold its characters.";
  // The limit applies to the name as the directory keeps it, so the stored form is measured and
  // not the typed one. In a single-byte code page an accented letter counts as 1, though it takes
  // 2 bytes in UTF-8.
  if (stored->size() > TDIRItem::kMaxNameLength)
    return Quoted(name) + " is too long: a name holds at most " + std::to_string(TDIRItem::kMaxNameLength) +
           " characters.";
  return {};
}

}  // namespace

// The ids are those VerbCommand answers and UpdateVerbMenu greys, so a new verb needs a place in
// all three. The text after the tab only shows the key; it does not bind it.
void AddVerbMenuItems(HMENU storageMenu) {
  AppendMenuA(storageMenu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(storageMenu, MF_STRING, kCmdRename, "Rena&me\tF2");
  AppendMenuA(storageMenu, MF_STRING, kCmdCut, "Cu&t\tCtrl+X");
  AppendMenuA(storageMenu, MF_STRING, kCmdPaste, "&Paste\tCtrl+V");
  AppendMenuA(storageMenu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(storageMenu, MF_STRING, kCmdChangePassword, "Change Pass&word...");
  AppendMenuA(storageMenu, MF_STRING, kCmdCompact, "Com&pact Storage");
}

// True means that the id was one of these verbs, not that the verb did anything: a rename with
// nothing chosen returns true as well.
bool ManagerWindow::VerbCommand(int id) {
  switch (id) {
    case kCmdRename: StartRename(); return true;
    case kCmdCut: CutSelected(); return true;
    case kCmdPaste: PasteCut(); return true;
    case kCmdChangePassword: AskAndChangePassword(); return true;
    case kCmdCompact: CompactStorage(); return true;
    default: return false;
  }
}

// Only an open storage is asked for here, and for Paste also something cut. Whether the storage
// may be written is tested when a verb that writes runs. CutSelected calls for an update after it
// changes the cut paths, so that Paste follows them.
void ManagerWindow::UpdateVerbMenu() {
  const UINT state = FStorage ? MF_ENABLED : MF_GRAYED;
  for (int id : {kCmdRename, kCmdCut, kCmdChangePassword, kCmdCompact})
    EnableMenuItem(FMenu, id, MF_BYCOMMAND | state);
  EnableMenuItem(FMenu, kCmdPaste, MF_BYCOMMAND | (FStorage && !FVerbs.CutPaths.empty() ? MF_ENABLED : MF_GRAYED));
}

bool ManagerWindow::EditingLabel() const {
  // The controls hand out an edit window only while a label is being edited, so a nonzero answer
  // is the whole test. The null checks allow a call before the controls exist.
  return (FList != nullptr && SendMessageW(FList, LVM_GETEDITCONTROL, 0, 0) != 0) ||
         (FTree != nullptr && SendMessageW(FTree, TVM_GETEDITCONTROL, 0, 0) != 0);
}

// ---- renaming -----------------------------------------------------------

void ManagerWindow::StartRename() {
  // This only opens the label for editing. The rename comes later: the end of the edit reaches
  // VerbNotify, EndLabelEdit posts a message, and VerbMessage calls RenameEntry.
  if (FStorage == nullptr || FStorage->ReadOnly) return;
  if (GetFocus() == FTree) {
    const auto item = reinterpret_cast<HTREEITEM>(SendMessageW(FTree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    // The root has no entry and so no name to change.
    if (item != nullptr && FFolderNo != kDirRoot) SendMessageW(FTree, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(item));
    return;
  }
  // The focused row is preferred when it is also selected, else the first selected one is taken.
  // With rows 2 and 5 selected and the focus on 5, row 5 is edited; with the focus on an
  // unselected row 7 the first search gives -1 and the second gives 2.
  int row = static_cast<int>(SendMessageW(FList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED | LVNI_SELECTED));
  if (row < 0) row = static_cast<int>(SendMessageW(FList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  if (row < 0) return;
  // The list edits a label only while it has the keyboard focus, which may be elsewhere when the
  // command comes from the menu.
  SetFocus(FList);
  SendMessageW(FList, LVM_EDITLABELW, static_cast<WPARAM>(row), 0);
}

// The list's row (an index of FRows) that shows item; -1 when none.
int ManagerWindow::RowOfItem(int item) const {
  LVITEMW query{};
  query.mask = LVIF_PARAM;
  query.iItem = item;
  // A position in the list and an index of FRows are two different numbers; the item's lParam
  // links them. The range test below keeps an item whose index no longer fits FRows from being
  // used to read it.
  if (!SendMessageW(FList, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query))) return -1;
  return query.lParam >= 0 && static_cast<size_t>(query.lParam) < FRows.size() ? static_cast<int>(query.lParam) : -1;
}

int32_t ManagerWindow::FolderOfTreeItem(HTREEITEM item) const {
  TVITEMW query{};
  query.mask = TVIF_PARAM | TVIF_HANDLE;
  query.hItem = item;
  // No item and a failed query both give kNoDropFolder, a number far from any entry's. Callers
  // that want a real entry test for folder >= 0, which shuts it out too.
  if (item == nullptr || !SendMessageW(FTree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query))) return kNoDropFolder;
  return static_cast<int32_t>(query.lParam);
}

// The edit the author typed in is carried out after the control's own
// notification has returned, so that the control is not filled anew while
// it is still ending the edit.
void ManagerWindow::EndLabelEdit(int32_t entryNo, const wchar_t* text) {
  // The controls report an edit given up with Escape as a null text. An empty text is not a
  // cancel: it goes on to RenameEntry and is refused there with a message.
  if (text == nullptr || entryNo < 0) {
    ++FCompleted;  // cancelled: nothing to do
    return;
  }
  FVerbs.RenamePending = true;
  FVerbs.RenameEntry = entryNo;
  // The text is kept in the window's state because the pointer is good only during the
  // notification; for an ANSI notification it points into a local of VerbNotify.
  FVerbs.RenameText = text;
  PostMessageW(FHandle, kRenameMessage, 0, 0);
}

void ManagerWindow::RenameEntry(int32_t entryNo, const std::string& name) {
  if (!Writable()) return;
  const CodePage& names = FStorage->NameCodePage();
  // The edit was ended before this message was handled, so the entry is looked at afresh. The
  // range is tested first, since EntryInfo may be asked only about a number that exists.
  if (entryNo < 0 || entryNo >= FStorage->EntryCount() || FStorage->EntryInfo(entryNo).Deleted) return;
  const EntryDetails e = FStorage->EntryInfo(entryNo);
  const std::optional<std::string> stored = names.FromUtf8(name);
  const std::string refusal = NameRefusal(name, stored, names);
  if (!refusal.empty()) {
    ShowError(refusal);
    return;
  }
  // stored holds a value here, because NameRefusal returns a text when it does not. The names are
  // compared exactly, so a change of letter case alone still goes on to the move.
  if (*stored == e.Name) return;  // unchanged
  const std::string source = EntryPath(*FStorage, entryNo);
  // A rename is a move within the same parent folder: only the last part of the path differs
  // between source and target.
  const std::string target = authoring::JoinStoragePath(EntryPath(*FStorage, e.ParentNo), *stored, names);
  try {
    authoring::MoveEntry(*FStorage, {source, target});
  } catch (const authoring::MoveFailure& f) {
    if (f.What == authoring::MoveProblem::NameTaken)
      ShowError(Quoted(name) + " already exists in this folder.");
    else
      ShowError(MoveText(f, names));
  } catch (const std::exception& e) {
    ShowError(Quoted(ShownName(names, source)) + ": cannot rename it: " + Utf8(Wide(e.what())));
  }
  // Reached after a failed move too. The control was told not to keep the typed label, so this
  // refresh is what brings a new name into view. The entry keeps its number through a rename, so
  // the same number finds its row again.
  Refresh();
  SelectEntries({entryNo});
}

// ---- moving ---------------------------------------------------------------

// The entries Paste takes, by their paths: a number may belong to another
// entry by then, should the cut one be deleted and another added.
void ManagerWindow::CutSelected() {
  if (FStorage == nullptr) return;
  std::vector<int32_t> entries;
  // The focus decides what is cut: the folder shown when it is in the tree, otherwise the list's
  // selected rows.
  if (GetFocus() == FTree) {
    if (FFolderNo != kDirRoot) entries.push_back(FFolderNo);
  } else {
    entries = SelectedEntries();
  }
  // A new cut replaces the former one, and a cut with nothing chosen empties it, which greys Paste
  // again.
  FVerbs.CutPaths.clear();
  for (int32_t n : entries) FVerbs.CutPaths.push_back(EntryPath(*FStorage, n));
  // The cut rows are drawn faded until they are pasted.
  LVITEMW clear{};
  // The state stays 0 under the mask LVIS_CUT, and item -1 stands for the whole list, so this one
  // message takes the mark off the rows of an earlier cut.
  clear.stateMask = LVIS_CUT;
  SendMessageW(FList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear));
  if (GetFocus() != FTree)
    for (int i = -1; (i = static_cast<int>(SendMessageW(FList, LVM_GETNEXTITEM, i, LVNI_SELECTED))) >= 0;) {
      LVITEMW cut{};
      cut.state = cut.stateMask = LVIS_CUT;
      SendMessageW(FList, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&cut));
    }
  UpdateMenu();
}

void ManagerWindow::PasteCut() {
  if (FStorage == nullptr || FVerbs.CutPaths.empty()) return;
  // Counted here because the way out skips MoveEntries, which otherwise does the counting for a
  // paste.
  if (!Writable()) {
    ++FCompleted;
    return;
  }
  std::vector<int32_t> entries;
  Problems problems;
  for (const std::string& path : FVerbs.CutPaths) {
    // A path that no longer leads to an entry becomes a problem in the report, and the rest are
    // still moved.
    const int32_t n = FStorage->FindEntry(path);
    if (n >= 0) entries.push_back(n);
    else problems.push_back(MoveText({authoring::MoveProblem::NoSource, path}, FStorage->NameCodePage()));
  }
  // Emptied before the move and whatever its outcome: entries that could not be moved must be cut
  // again.
  FVerbs.CutPaths.clear();
  MoveEntries(entries, FFolderNo, std::move(problems));
}

// Paste and drop both end here. Each entry has its own try, so one that fails is noted and the
// next is still tried. The problems a caller already found come in by value and are reported
// together with the new ones.
void ManagerWindow::MoveEntries(const std::vector<int32_t>& entries, int32_t folderNo, Problems problems) {
  if (Writable()) {
    const CodePage& names = FStorage->NameCodePage();
    const std::string folder = EntryPath(*FStorage, folderNo);
    std::vector<int32_t> moved;
    for (int32_t n : entries) {
      const EntryDetails e = FStorage->EntryInfo(n);
      // Without this an entry dropped on its own folder would be moved onto its own path, where
      // its name is already taken.
      if (e.ParentNo == folderNo) continue;  // already there
      try {
        // The source path is built from the number just before the move and not for all entries
        // beforehand: moving a folder changes the path of what lies in it, should that be among
        // the entries too.
        authoring::MoveEntry(*FStorage, {EntryPath(*FStorage, n), authoring::JoinStoragePath(folder, e.Name, names)});
        moved.push_back(n);
      } catch (const authoring::MoveFailure& f) {
        problems.push_back(MoveText(f, names));
      } catch (const std::exception& x) {
        problems.push_back(Quoted(ShownName(names, e.Name)) + ": cannot move it: " + Utf8(Wide(x.what())));
      }
    }
    Refresh();
    // What moved into the folder shown is what stays chosen.
    SelectEntries(moved);
    // A single problem is shown as a plain message; none or several go to ReportProblems as a
    // list.
    if (problems.size() == 1) ShowError(problems[0]);
    else ReportProblems("Moving", problems);
  }
  ++FCompleted;
}

void ManagerWindow::BeginDrag(std::vector<int32_t> entries) {
  // The root cannot be moved, so it is dropped from the entries; if nothing is left, no drag
  // begins.
  std::erase(entries, kDirRoot);
  if (FStorage == nullptr || FStorage->ReadOnly || entries.empty()) return;
  FVerbs.Dragging = true;
  FVerbs.DragFromList = false;
  FVerbs.DragEntries = std::move(entries);
  // With the mouse captured, its moves and the button's release come to this window even over the
  // tree and the list, and VerbMessage follows the drag there.
  SetCapture(FHandle);
}

int32_t ManagerWindow::DropFolderAt(POINT client) const {
  // The point is given in this window's coordinates, while each control tests hits in its own, so
  // it is mapped once for each.
  POINT inTree = client, inList = client;
  MapWindowPoints(FHandle, FTree, &inTree, 1);
  MapWindowPoints(FHandle, FList, &inList, 1);
  RECT area;
  GetClientRect(FTree, &area);
  if (PtInRect(&area, inTree)) {
    TVHITTESTINFO hit{};
    hit.pt = inTree;
    const auto item = reinterpret_cast<HTREEITEM>(SendMessageW(FTree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    // Empty space in the tree is no target, unlike empty space in the list, which stands for the
    // folder shown.
    return (hit.flags & TVHT_ONITEM) != 0 ? FolderOfTreeItem(item) : kNoDropFolder;
  }
  GetClientRect(FList, &area);
  if (PtInRect(&area, inList)) {
    LVHITTESTINFO hit{};
    hit.pt = inList;
    const int item = static_cast<int>(SendMessageW(FList, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    const int row = item >= 0 ? RowOfItem(item) : -1;
    // A folder of the list takes what is dropped on it; anywhere else in
    // the list is the folder shown.
    if (row >= 0 && FRows[static_cast<size_t>(row)].Folder) return FRows[static_cast<size_t>(row)].EntryNo;
    return FFolderNo;
  }
  return kNoDropFolder;
}

// The folder under the mouse is marked as the one a drop goes into.
void ManagerWindow::MarkDropFolder(int32_t folderNo) {
  HTREEITEM marked = nullptr;
  if (folderNo != kNoDropFolder) {
    // The tree's items in order, for the one of that folder.
    std::vector<HTREEITEM> pending{reinterpret_cast<HTREEITEM>(SendMessageW(FTree, TVM_GETNEXTITEM, TVGN_ROOT, 0))};
    // A walk with a stack in place of recursion. The next sibling is pushed before the child, so
    // the child comes off first and the items are met from top to bottom. The null that ends a row
    // of siblings or a childless item is pushed too and skipped when it comes off.
    while (!pending.empty() && marked == nullptr) {
      HTREEITEM item = pending.back();
      pending.pop_back();
      if (item == nullptr) continue;
      if (FolderOfTreeItem(item) == folderNo) marked = item;
      pending.push_back(reinterpret_cast<HTREEITEM>(SendMessageW(FTree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item))));
      pending.push_back(reinterpret_cast<HTREEITEM>(SendMessageW(FTree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item))));
    }
  }
  // With a null item this takes the mark off, so kNoDropFolder clears both the tree and, through
  // the loop below, the list.
  SendMessageW(FTree, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(marked));
  const int count = static_cast<int>(SendMessageW(FList, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    const int row = RowOfItem(i);
    // The mark is set or cleared on every row, so the one left from the last mouse move goes
    // without being remembered.
    const bool on = row >= 0 && FRows[static_cast<size_t>(row)].Folder && FRows[static_cast<size_t>(row)].EntryNo == folderNo;
    LVITEMW state{};
    state.state = on ? LVIS_DROPHILITED : 0;
    state.stateMask = LVIS_DROPHILITED;
    SendMessageW(FList, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&state));
  }
}

void ManagerWindow::EndDrag(POINT client, bool drop) {
  if (!FVerbs.Dragging) return;
  // Cleared before the capture is released: ReleaseCapture sends WM_CAPTURECHANGED to this window
  // at once, and VerbMessage would otherwise end the same drag a second time, without a drop,
  // while this call is still at work.
  FVerbs.Dragging = false;
  std::vector<int32_t> entries = std::move(FVerbs.DragEntries);
  // A vector that was moved from may still hold something, so it is emptied outright.
  FVerbs.DragEntries.clear();
  if (GetCapture() == FHandle) ReleaseCapture();
  const int32_t folder = drop ? DropFolderAt(client) : kNoDropFolder;
  MarkDropFolder(kNoDropFolder);
  if (folder == kNoDropFolder || FStorage == nullptr) {
    // A drag that ends without a move still counts as completed. One with a target is counted by
    // MoveEntries, so there is one count either way.
    ++FCompleted;
    return;
  }
  MoveEntries(entries, folder, {});
}

// ---- messages and notifications ---------------------------------------------

bool ManagerWindow::VerbMessage(UINT msg, WPARAM, LPARAM lParam, LRESULT& result) {
  // The halves are read as signed numbers because a captured mouse can lie left of or above the
  // window: 0xFFF6 must mean -10 and not 65526. The point has a meaning only for the mouse
  // messages below.
  const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  switch (msg) {
    case kRenameMessage:
      // The flag makes the rename happen once for each edit kept, even if the message arrives
      // again with nothing waiting.
      if (FVerbs.RenamePending) {
        FVerbs.RenamePending = false;
        std::wstring text = std::move(FVerbs.RenameText);
        RenameEntry(FVerbs.RenameEntry, Utf8(text));
        ++FCompleted;
      }
      result = 0;
      return true;
    case WM_MOUSEMOVE: {
      if (!FVerbs.Dragging) return false;
      RECT client;
      GetClientRect(FHandle, &client);
      // A drag from the list that leaves the window is handed over to DragSelection. The drag
      // inside the window is ended first, so its capture and marks are gone by then. A drag from
      // the tree stays inside: beyond the window it merely finds no folder.
      if (FVerbs.DragFromList && !PtInRect(&client, at)) {
        EndDrag(at, false);
        DragSelection();
        result = 0;
        return true;
      }
      MarkDropFolder(DropFolderAt(at));
      result = 0;
      return true;
    }
    case WM_LBUTTONUP:
      if (!FVerbs.Dragging) return false;
      EndDrag(at, true);
      result = 0;
      return true;
    case WM_RBUTTONDOWN:
    case WM_CAPTURECHANGED:
      // Another button or another window ends the drag without a drop.
      if (!FVerbs.Dragging) return false;
      EndDrag(at, false);
      result = 0;
      return true;
    default: return false;
  }
}

bool ManagerWindow::VerbNotify(const NMHDR& header, LRESULT& result) {
  // 0 lets an edit begin and, at its end, tells the control not to keep the typed text. Only the
  // begin cases below change it, to TRUE, which forbids the edit.
  result = 0;
  if (header.hwndFrom == FList) {
    switch (header.code) {
      case LVN_BEGINLABELEDITW:
      case LVN_BEGINLABELEDITA: {
        // The list's item lies in the same place in both forms.
        const int row = RowOfItem(reinterpret_cast<const NMLVDISPINFOW&>(header).item.iItem);
        if (FStorage == nullptr || FStorage->ReadOnly || row < 0) {
          result = TRUE;  // no edit
          return true;
        }
        // A folder's row shows "[name]"; its edit starts from the name.
        const EntryRow& r = FRows[static_cast<size_t>(row)];
        // The edit control already exists when this notification comes, so its text can still be
        // replaced before the author sees it.
        if (auto edit = reinterpret_cast<HWND>(SendMessageW(FList, LVM_GETEDITCONTROL, 0, 0)))
          SetWindowTextW(edit, Wide(ShownName(FStorage->NameCodePage(), r.Name)).c_str());
        return true;
      }
      case LVN_ENDLABELEDITW:
      case LVN_ENDLABELEDITA: {
        const auto& item = reinterpret_cast<const NMLVDISPINFOW&>(header).item;
        const int row = RowOfItem(item.iItem);
        // A row that cannot be found gives -1, which EndLabelEdit treats as a cancelled edit.
        const int32_t entryNo = row >= 0 ? FRows[static_cast<size_t>(row)].EntryNo : -1;
        if (header.code == LVN_ENDLABELEDITW) {
          EndLabelEdit(entryNo, item.pszText);
        } else {
          // In the ANSI form the text pointer is really one to 8-bit characters, hence the cast.
          // The converted text must stay in a local, since EndLabelEdit is given a pointer into
          // it.
          const std::optional<std::wstring> text = FromAnsi(reinterpret_cast<const char*>(item.pszText));
          EndLabelEdit(entryNo, text ? text->c_str() : nullptr);
        }
        return true;  // FALSE: the label is set anew by the refresh
      }
      case LVN_BEGINDRAG: {
        BeginDrag(SelectedEntries());
        // Set after BeginDrag, which clears it. If BeginDrag refused the drag, the flag has no
        // effect, since it is read only while Dragging is true.
        FVerbs.DragFromList = true;
        return true;
      }
      default: return false;
    }
  }
  if (header.hwndFrom == FTree) {
    switch (header.code) {
      case TVN_BEGINLABELEDITW:
      case TVN_BEGINLABELEDITA: {
        const auto& item = reinterpret_cast<const NMTVDISPINFOW&>(header).item;
        const int32_t folder = FolderOfTreeItem(item.hItem);
        // A negative number is no entry that could be renamed, so its label is not opened.
        result = FStorage == nullptr || FStorage->ReadOnly || folder < 0 ? TRUE : FALSE;
        return true;
      }
      case TVN_ENDLABELEDITW:
      case TVN_ENDLABELEDITA: {
        const auto& item = reinterpret_cast<const NMTVDISPINFOW&>(header).item;
        const int32_t folder = FolderOfTreeItem(item.hItem);
        if (header.code == TVN_ENDLABELEDITW) {
          EndLabelEdit(folder >= 0 ? folder : -1, item.pszText);
        } else {
          const std::optional<std::wstring> text = FromAnsi(reinterpret_cast<const char*>(item.pszText));
          EndLabelEdit(folder >= 0 ? folder : -1, text ? text->c_str() : nullptr);
        }
        return true;
      }
      case TVN_BEGINDRAGW:
      case TVN_BEGINDRAGA: {
        // The item's number comes with the notification, so the folder dragged is the one under
        // the mouse, which need not be the one shown.
        const int32_t folder = static_cast<int32_t>(reinterpret_cast<const NMTREEVIEWW&>(header).itemNew.lParam);
        if (folder >= 0) BeginDrag({folder});
        return true;
      }
      default: return false;
    }
  }
  return false;
}

// This adds to the selection and does not clear it; the callers here have had the list filled anew
// by Refresh first. Entries with no row in the folder shown are passed over, as after a drop into
// another folder.
void ManagerWindow::SelectEntries(const std::vector<int32_t>& entries) {
  bool first = true;
  const int count = static_cast<int>(SendMessageW(FList, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    const int row = RowOfItem(i);
    if (row < 0 || std::find(entries.begin(), entries.end(), FRows[static_cast<size_t>(row)].EntryNo) == entries.end())
      continue;
    LVITEMW state{};
    // The first match in list order takes the focus and is scrolled into view; for the others the
    // mask clears the focus bit.
    state.state = LVIS_SELECTED | (first ? LVIS_FOCUSED : 0);
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(FList, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&state));
    if (first) SendMessageW(FList, LVM_ENSUREVISIBLE, static_cast<WPARAM>(i), FALSE);
    first = false;
  }
}

// ---- the storage taken up again -----------------------------------------------

// After a copy took (or did not take) the storage's place: the storage
// opened again, for reading and writing, under whichever of the passwords
// opens it now; false (and the window without a storage) when none does.
bool ManagerWindow::TakeUpStorage(const std::string& engineName, std::vector<std::string> passwords,
                                  const std::string& folderPath) {
  bool open = false;
  try {
    // A pending switch of files is finished before a password is tried, because it can decide
    // which copy, and so which password, belongs to the name.
    authoring::FinishPendingSwitch(engineName);
    for (const std::string& password : passwords) {
      if (!CheckPassword(engineName, password, Env::Default())) continue;
      try {
        FStorage = OpenManagedStorage(engineName, kReadWriteExclusive, password);
      } catch (const std::exception&) {
        // When writing is refused, for instance because another process has the file open, the
        // storage is still shown for reading. If this open fails too, the exception goes to the
        // outer handler.
        FStorage = OpenManagedStorage(engineName, kReadOnly, password);
      }
      // The passwords come by value, so wiping FPassword does not destroy the one about to be
      // stored, even when the caller passed FPassword itself. The wipe precedes the assignment
      // because a longer string could move to new memory and leave the old characters behind.
      SecureWipe(FPassword);
      FPassword = password;
      const int32_t folder = FStorage->FindEntry(folderPath);
      // The folder is found by its path, as its number may have changed with the copy. If it is
      // gone or is no folder, the root is shown.
      FFolderNo = folder >= 0 && FStorage->EntryInfo(folder).IsFolder() ? folder : kDirRoot;
      Refresh();
      open = true;
      break;
    }
    if (!open) throw Exception("none of the passwords opens it", ErrorKind::WrongPassword);
  } catch (const std::exception& e) {
    // The name is taken before CloseStorage, so that the message does not depend on what is left
    // of the path afterwards.
    const std::string name = PathText(FStoragePath);
    CloseStorage();
    ShowError(name + ": cannot open it again: " + Utf8(Wide(e.what())));
  }
  for (std::string& p : passwords) SecureWipe(p);
  return open;
}

// ---- passwords ------------------------------------------------------------------

void ManagerWindow::AskAndChangePassword() {
  if (!Writable()) {
    ++FCompleted;
    return;
  }
  PasswordChangeSubject subject;
  subject.Names = &FStorage->NameCodePage();
  subject.StorageName = PathText(FStoragePath.filename());
  subject.StorageHasPassword = FStorage->Encrypted();
  // A file's password is offered only when exactly one row is selected and it is no folder;
  // otherwise fileNo stays -1 and only the storage's password can be changed.
  const EntryRow* row = SendMessageW(FList, LVM_GETSELECTEDCOUNT, 0, 0) == 1 ? SelectedRow() : nullptr;
  int32_t fileNo = -1;
  std::string filePath;
  if (row != nullptr && !row->Folder) {
    fileNo = row->EntryNo;
    filePath = EntryPath(*FStorage, fileNo);
    subject.FileName = ShownName(FStorage->NameCodePage(), row->Name);
    subject.FileHasPassword = row->HasPassword;
    // The check holds filePath by reference, so subject must not be used after this function
    // returns.
    subject.FilePasswordFits = [this, &filePath](const std::string& p) {
      return FilePasswordFits(*FStorage, filePath, p);
    };
    subject.FilePasswordKnown = row->HasPassword && FilePasswordFits(*FStorage, filePath, RememberedPassword(filePath));
  }
  PasswordChange change;
  if (AskPasswordChange(FHandle, subject, change)) {
    if (change.ForFile && fileNo >= 0) ChangeFilePassword(fileNo, filePath, change);
    else if (!change.ForFile) ChangeStoragePassword(change);
  }
  // Counted once for the whole command, a question that was cancelled included; the two functions
  // that do the change do not count themselves.
  ++FCompleted;
}

void ManagerWindow::ChangeStoragePassword(const PasswordChange& change) {
  const std::string engineName = FStorage->FileName;
  const std::string storage = PathText(FStoragePath.filename());
  // What is needed later is taken out before FStorage is let go. The code page is fetched by its
  // number, since a reference obtained from the storage could not be relied on after the reset.
  const CodePage& names = CodePage::Get(FStorage->NameCodePage().Number());
  const std::string folder = EntryPath(*FStorage, FFolderNo);
  FStorage.reset();
  std::string failure;
  authoring::StorageReprotection done;
  // Set beforehand, so that an exception on the way counts as not changed when the order of the
  // passwords is chosen below.
  done.Cancelled = true;
  try {
    authoring::FinishPendingSwitch(engineName);
    // Held for reading and for this process alone until the switch; the
    // copy is built beside it.
    auto held = OpenManagedStorage(engineName, kReadOnly | kModeExclusive, FPassword);
    TaskProgress progress;
    ProgressOfTask adapter(progress, names, false);
    RunWithProgress(FHandle, "Changing the password", progress, [&] {
      done = authoring::ChangeStoragePassword(std::move(held), change.Next, adapter);
    });
  } catch (const authoring::ReprotectFailure& f) {
    failure = ReprotectText(f, names, storage);
  } catch (const std::exception& e) {
    failure = storage + ": the password was not changed: " + Utf8(Wide(e.what()));
  }
  // Under the new password once the copy took its place; the old one when
  // it did not (or a failed switch was rolled back by the open).
  std::string next = change.Next.Password;
  // Both passwords are tried either way; done.Cancelled only decides which comes first. After a
  // failure the old one is the likelier, after a finished change the new one.
  const std::vector<std::string> passwords =
      done.Cancelled ? std::vector<std::string>{FPassword, next} : std::vector<std::string>{next, FPassword};
  SecureWipe(next);
  // TakeUpStorage has already reported its own failure and closed the storage, so nothing more is
  // shown here.
  if (!TakeUpStorage(engineName, passwords, folder)) return;
  if (!failure.empty()) ShowError(failure);
  if (!done.KeptParts.empty()) {
    Problems kept;
    for (const std::string& part : done.KeptParts) kept.push_back(part + " (a part the storage no longer uses; it can be removed)");
    ReportProblems("Changing the password", kept);
  }
}

void ManagerWindow::ChangeFilePassword(int32_t entryNo, const std::string& path, const PasswordChange& change) {
  const CodePage& names = FStorage->NameCodePage();
  // A current password left empty means the remembered one for this file is to be used.
  std::string old = change.CurrentPassword.empty() ? RememberedPassword(path) : change.CurrentPassword;
  bool changed = false;
  try {
    TaskProgress progress;
    ProgressOfTask adapter(progress, names, true);
    RunWithProgress(FHandle, "Changing the password", progress, [&] {
      changed = authoring::ChangeFilePassword(*FStorage, path, old, change.Next, adapter);
    });
    // The new password is remembered only after the change took place, and not when the change
    // removed the password.
    if (changed && !change.Next.Password.empty()) Remember(change.Next.Password);
  } catch (const authoring::ReprotectFailure& f) {
    ShowError(ReprotectText(f, names, PathText(FStoragePath.filename())));
  } catch (const std::exception& e) {
    ShowError(Quoted(ShownName(names, path)) + ": the password was not changed: " + Utf8(Wide(e.what())));
  }
  // Both handlers lead here, so the old password is wiped and the list filled anew after a failure
  // as well.
  SecureWipe(old);
  Refresh();
  SelectEntries({entryNo});
}

// ---- compact ----------------------------------------------------------------------

void ManagerWindow::CompactStorage() {
  if (!Writable()) {
    ++FCompleted;
    return;
  }
  const std::string engineName = FStorage->FileName;
  const std::string storage = PathText(FStoragePath.filename());
  const CodePage& names = CodePage::Get(FStorage->NameCodePage().Number());
  const std::string folder = EntryPath(*FStorage, FFolderNo);
  std::vector<std::string> chosen;
  // The chosen rows are kept as paths while the storage is still open, since the compacted copy
  // gives its entries other numbers.
  for (int32_t n : SelectedEntries()) chosen.push_back(EntryPath(*FStorage, n));
  FStorage.reset();
  std::string failure;
  // Set only after Switch has returned. A cancelled copy leaves both this and failure empty, so
  // the storage is opened again without a message.
  bool whole = false;
  authoring::StorageCompaction::Outcome outcome;
  try {
    authoring::FinishPendingSwitch(engineName);
    auto held = OpenManagedStorage(engineName, kReadOnly | kModeExclusive, FPassword);
    TaskProgress progress;
    ProgressOfTask adapter(progress, names, true);
    RunWithProgress(FHandle, "Compacting", progress, [&] {
      // work takes over the exclusive hold and ends with this block, so the file is free again
      // when TakeUpStorage opens it.
      authoring::StorageCompaction work(std::move(held), kMaxFolderDepth);
      if (!work.Copy(adapter)) return;
      outcome = work.Switch();
      whole = true;
    });
  } catch (const authoring::CompactFailure& f) {
    failure = CompactText(f, names, storage);
  } catch (const std::exception& e) {
    failure = storage + ": cannot compact it: " + Utf8(Wide(e.what()));
  }
  // The copy numbers its entries anew: the folder shown and the rows chosen
  // are found again by their paths.
  if (!TakeUpStorage(engineName, {FPassword}, folder)) {
    ++FCompleted;
    return;
  }
  std::vector<int32_t> again;
  // A path that is not found in the storage opened again is left out quietly; the rest are chosen
  // as before.
  for (const std::string& path : chosen)
    if (const int32_t n = FStorage->FindEntry(path); n >= 0) again.push_back(n);
  SelectEntries(again);
  if (!failure.empty()) {
    ShowError(failure);
  } else if (whole) {
    // The copy can come out larger than the storage was: 1,000 bytes before and 1,200 after give
    // -200, which is shown as 0 bytes won.
    const int64_t won = outcome.BytesBefore - outcome.BytesAfter;
    std::string text = storage + ": " + Thousands(outcome.BytesBefore) + " bytes before, " +
                       Thousands(outcome.BytesAfter) + " after (" + Thousands(std::max<int64_t>(0, won)) +
                       " bytes won).";
    for (const std::string& part : outcome.KeptParts)
      text += "\n" + part + " (a part the storage no longer uses; it can be removed)";
    MessageBoxW(FHandle, Wide(text).c_str(), Wide(kCompactCaption).c_str(), MB_OK | MB_ICONINFORMATION);
  }
  // Counted only after the message box is closed, so the command is not complete while its result
  // is still on the screen.
  ++FCompleted;
}

}  // namespace pictavo::manager
