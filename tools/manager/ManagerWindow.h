// The manager's main window: a menu, the storage's folders in a tree on the
// left, the entries of the chosen folder in a sortable list, a preview of
// the chosen image drawn by the plug-in's own image view on the right, and
// the storage's totals in the status bar. Files and folders dropped from
// the desktop are added to the folder shown.
//
// One storage is open at a time, for reading and writing and for this
// process alone (read only when it cannot be had that way). The window's
// thread owns it, except while a long operation runs on a worker thread: the
// window then sits in the operation's modal progress dialog and does nothing
// else with the storage.
//
// The window and its controls are Unicode windows: host paths come from the
// dialogs and drops as UTF-16 and stay std::filesystem::path, stored names are
// shown through the storage's code page, so that "Málaga\été.pst" shows as
// itself. The storage engine, whose file API is 8-bit, is given the storage's
// name in the ANSI code page (or its short name where that cannot hold it).
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/filesystem/SingleFileSystem.h"
#include "tools/manager/ManagerDialogs.h"
#include "tools/manager/ManagerVerbs.h"
#include "tools/manager/PictureSize.h"
#include "tools/manager/StorageTasks.h"
#include "tools/manager/Viewing.h"

namespace pictavo::viewer {
class ImageView;
}

namespace pictavo::manager {

struct LooksState;

inline constexpr char kAppTitle[] = "Pictavo Manager";

// Runs the std::function<void()> that lParam points to on the window's
// thread: the way a test or a timing program hands the window its work.
constexpr UINT kInvokeMessage = WM_APP + 40;
// Asks for the password of the file chosen for the preview, once the
// selection has settled (never inside the list's own notification).
constexpr UINT kAskPreviewPasswordMessage = WM_APP + 41;
// From the extraction's worker: lParam points to a ReplaceRequest, whose
// question the window puts to the author and whose answer it fills in.
constexpr UINT kAskReplaceMessage = WM_APP + 60;

// Menu and accelerator commands.
enum Command : int {
  kCmdNew = 1001, kCmdOpen, kCmdClose, kCmdExit,
  kCmdAddFiles, kCmdAddFolder, kCmdNewFolder, kCmdDelete, kCmdExtractSelected, kCmdExtractAll, kCmdCheck,
  kCmdRefresh, kCmdFit, kCmdShrink, kCmdStretch, kCmdAbout,
};

// The list's columns, in order.
enum Column : int { kColName, kColSize, kColStored, kColCompression, kColPassword, kColModified, kColumnCount };

class ManagerWindow {
public:
  ManagerWindow();
  ~ManagerWindow();
  ManagerWindow(const ManagerWindow&) = delete;
  ManagerWindow& operator=(const ManagerWindow&) = delete;

  // Makes the window (not yet shown); raises when it cannot.
  HWND Create();
  // The accelerators (Del, F5, Ctrl+O, Ctrl+N, F2, Ctrl+X, Ctrl+V) for the
  // message loop; none while a label is edited, whose keys are the edit's.
  bool TranslateKeys(MSG& message);

  // What the menu commands do once their file dialogs have answered. Each
  // reports its failures in a message box and leaves the window usable.
  void NewStorage(const std::filesystem::path& path);
  void OpenStorage(const std::filesystem::path& path);
  void CloseStorage();
  void AddPaths(const std::vector<std::filesystem::path>& paths, const AddChoice& choice);
  // Refreshes the stored folder that an add of folder into the folder shown
  // made, after the author confirms (UpdateFromFolder.h); new and changed
  // files with the settings of the last add (DropChoice).
  void UpdateFromFolder(const std::filesystem::path& folder);
  void ExtractTo(const std::filesystem::path& folder, bool everything);
  // name: UTF-8, as typed.
  void CreateFolder(const std::string& name);
  void DeleteSelected();
  void CheckStorage();
  // name: UTF-8, as typed. The entry keeps its place in its folder.
  void RenameEntry(int32_t entryNo, const std::string& name);
  void CompactStorage();
  void Refresh();
  // Shows the folder (an entry number; kDirRoot the root) in the list.
  void ShowFolder(int32_t folderNo);

  HWND Handle() const { return FHandle; }
  HWND Tree() const { return FTree; }
  HWND List() const { return FList; }
  HWND Status() const { return FStatus; }
  HWND Preview() const;
  viewer::ImageView* PreviewView() const { return FView.get(); }
  TSingleFileSystem* Storage() const { return FStorage.get(); }
  // The open storage's file as the author chose it (empty when none).
  const std::filesystem::path& StoragePath() const { return FStoragePath; }
  // How many operations have ended (successfully or not) since the window
  // was made: what a driver waits on after posting a command.
  int CompletedOperations() const { return FCompleted; }
  // The settings that dropped files are added with: the last ones chosen.
  AddChoice DropChoice;
  // Asks for the storage file that New (create true) or Open works on;
  // empty when the author cancels. The common file dialogs; a test may put
  // its own answer in their place.
  std::function<std::filesystem::path(HWND owner, bool create)> ChooseStorageFile;
  // The list's selection as files for a drag onto the shell (DragOut.h): a
  // new reference, extracted into DragFiles() on its first GetData.
  FileDragData* NewDragData();
  const std::filesystem::path& DragFiles() const;

  // Remembered settings and looks (ManagerLooks.cpp). The registry key under
  // HKEY_CURRENT_USER that the window keeps its settings in; set before
  // Create (a test gives each window its own).
  std::wstring SettingsKey;
  // Asks for a host folder (title UTF-8), starting in start; empty when the
  // author cancels. The shell's folder chooser; a test may put its own in.
  std::function<std::filesystem::path(HWND owner, const std::string& title, const std::filesystem::path& start)>
      ChooseFolder;
  // Where the chooser of that kind (a FolderKind) starts next.
  std::filesystem::path StartFolder(int kind) const;
  // The recent storages, most recent first, as the File menu lists them.
  std::vector<std::filesystem::path> RecentStorages() const;
  void OpenRecent(size_t index);
  // The window was maximized when it was last closed.
  bool StartsMaximized() const;
  // The properties window of the chosen entry (the storage's when none).
  void ShowProperties();
  void ShowStorageProperties();

private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void BuildChildren();
  void Layout();
  void OnCommand(int id);
  LRESULT OnNotify(const NMHDR& header);
  void OnDrop(HDROP drop);
  // text: UTF-8.
  void ShowError(const std::string& text) const;
  void ReportProblems(const std::string& title, const Problems& problems);
  CheckReport WithStorageReleased(const std::string& title, const std::function<CheckReport(TaskProgress&)>& task);
  bool Writable();
  void FillTree();
  void FillList();
  void SortList();
  void UpdateStatus();
  void UpdatePreview();
  void AskPreviewPassword();
  std::string RememberedPassword(const std::string& path);
  void Remember(const std::string& filePassword);
  void UpdateMenu();
  std::vector<int32_t> SelectedEntries() const;
  const EntryRow* SelectedRow() const;
  void AskAndAddFiles();
  void AskAndAddFolder();
  void AskAndExtract(bool everything);
  bool ExtractPasswords(const std::vector<int32_t>& entries, std::vector<std::string>& passwords);
  static int CALLBACK CompareRows(LPARAM a, LPARAM b, LPARAM self);
  // Passwords asked again when wrong, reminders, the extraction's question
  // and the summaries of the long operations (SafetyWindow.cpp).
  bool AskStoragePassword(const std::string& engineName, const std::filesystem::path& path, std::string& password);
  bool AskUntilRight(const std::string& caption, const std::string& reminder,
                     const std::function<bool(const std::string&)>& fits, std::string& password, bool& refused);
  bool AskOwnPassword(int32_t entryNo, const std::string& name, const std::string& path);
  LRESULT OnAskReplace(LPARAM request);
  void RunExtraction(const std::vector<int32_t>& entries, const std::filesystem::path& folder,
                     const std::vector<std::string>& passwords);
  void ReportAdd(TaskProgress& progress, const Problems& problems);
  void KnowProtectedSizes(std::vector<EntryRow>& rows);
  void ShowKnownSizes();
  void OnListClick();
  // The viewing aids (Viewing.cpp).
  void SetUpViewing();
  bool TranslateViewingKeys(const MSG& message);
  bool OnViewingCommand(int id);
  bool OnViewingNotify(const NMHDR& header);
  void ViewSettingsChanged();
  void AfterPreviewLoad(int32_t entryNo, PreviewOutcome outcome);
  bool ShowContextMenu(HWND control, LPARAM at);
  HMENU BuildContextMenu(bool forList);
  void SetPreviewZoom(double zoom);
  void WheelOverPreview(bool horizontal, int delta, bool control, bool shift);
  bool PreviewKey(WPARAM key, bool control);
  void MoveFocus(int step);
  void OpenSelected();
  void GoUp();
  void SelectAll();
  void DragSelection();
  static LRESULT CALLBACK PreviewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR self);
  // The reorganising verbs (ManagerVerbs.cpp).
  bool VerbCommand(int id);
  bool VerbMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
  bool VerbNotify(const NMHDR& header, LRESULT& result);
  void UpdateVerbMenu();
  bool EditingLabel() const;
  void StartRename();
  int RowOfItem(int item) const;
  int32_t FolderOfTreeItem(HTREEITEM item) const;
  void EndLabelEdit(int32_t entryNo, const wchar_t* text);
  void CutSelected();
  void PasteCut();
  void MoveEntries(const std::vector<int32_t>& entries, int32_t folderNo, Problems problems);
  void BeginDrag(std::vector<int32_t> entries);
  int32_t DropFolderAt(POINT client) const;
  void MarkDropFolder(int32_t folderNo);
  void EndDrag(POINT client, bool drop);
  void SelectEntries(const std::vector<int32_t>& entries);
  bool TakeUpStorage(const std::string& engineName, std::vector<std::string> passwords, const std::string& folderPath);
  void AskAndChangePassword();
  void ChangeStoragePassword(const PasswordChange& change);
  void ChangeFilePassword(int32_t entryNo, const std::string& path, const PasswordChange& change);
  // ManagerLooks.cpp
  RECT InitialPlace();
  void InstallLooks();
  bool LooksMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
  void LayoutPanes(int width, int height);
  void SaveLooks();
  void FillLooks();
  void MarkTree();
  void ShowSortArrow();
  int CompareDimensions(LPARAM a, LPARAM b) const;
  std::optional<PictureSize> RowDimensions(size_t row);
  void RememberStorage(const std::filesystem::path& path);
  void UpdateRecentMenu();
  std::filesystem::path AskFolderFrom(int kind, const std::string& title);
  void RememberFolder(int kind, const std::filesystem::path& folder);

  HWND FHandle = nullptr;
  HWND FTree = nullptr;
  HWND FList = nullptr;
  HWND FStatus = nullptr;
  HMENU FMenu = nullptr;
  HACCEL FAccelerators = nullptr;
  std::unique_ptr<viewer::ImageView> FView;
  std::unique_ptr<TSingleFileSystem> FStorage;
  std::filesystem::path FStoragePath;
  std::string FPassword;
  // The files' own passwords that have opened a file of this storage, most
  // recent first: asked for once, used while the storage stays open.
  std::vector<std::string> FFilePasswords;
  // The entry whose password the author declined (cancelled or mistyped):
  // not asked again until the selection changes.
  int32_t FDeclinedEntry = -1;
  bool FAskPosted = false;
  int32_t FFolderNo = kDirRoot;
  std::vector<EntryRow> FRows;
  int FSortColumn = kColName;
  bool FSortAscending = true;
  bool FFillingTree = false;
  std::atomic<int> FCompleted{0};
  std::unique_ptr<ViewingState> FViewing;
  VerbsState FVerbs;
  std::unique_ptr<LooksState> FLooks;
};

}  // namespace pictavo::manager
