// What the manager remembers between runs and how its window looks: the
// per-user settings (window place, pane splitters, column widths, where each
// kind of folder chooser last ended, the recent storages), the shell's icons
// in the tree and the list, the sort arrow, the current folder marked in the
// tree, the pictures' dimensions in the list.
//
// The settings live in the user's registry, under HKEY_CURRENT_USER and a
// key the window is given (kSettingsKey unless a test names its own): one
// value per setting, read once when the window is made and written as a
// setting changes (the window's place and sizes when it is destroyed). A
// value that is missing, of another type or out of range is taken as never
// set. Passwords are never written there.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/manager/ManagerWindow.h"
#include "tools/manager/PictureSize.h"

namespace pictavo::manager {

inline constexpr wchar_t kSettingsKey[] = L"Software\\Pictavo\\Manager";

// Menu and accelerator commands of these features.
enum LooksCommand : int {
  kCmdProperties = 1200,   // the chosen entry's properties (Alt+Enter)
  kCmdStorageProperties,   // the storage's properties
  kCmdRecentFirst = 1210,  // File > 1 .. kMaxRecent: the recent storages
  kCmdRecentLast = 1219,
};
// The list's last column: the picture's width and height.
inline constexpr int kColDimensions = kColumnCount;
inline constexpr int kListColumnCount = kColumnCount + 1;
inline constexpr size_t kMaxRecent = 6;

// The folder choosers, each starting where the last one of its kind ended.
enum FolderKind : int { kFolderAddFiles, kFolderAddFolder, kFolderExtract, kFolderStorage, kFolderKindCount };

// One setting key of the current user's registry.
class ManagerSettings {
public:
  explicit ManagerSettings(std::wstring key) : FKey(std::move(key)) {}
  const std::wstring& Key() const { return FKey; }
  std::optional<int32_t> Number(const wchar_t* name) const;
  void SetNumber(const wchar_t* name, int32_t value) const;
  std::optional<std::wstring> Text(const wchar_t* name) const;
  void SetText(const wchar_t* name, const std::wstring& value) const;
  void Remove(const wchar_t* name) const;

private:
  std::wstring FKey;
};

// The state of these features inside one window.
struct LooksState {
  explicit LooksState(std::wstring key) : Settings(std::move(key)) {}
  ManagerSettings Settings;
  int TreeWidth = 0, ListWidth = 0;  // the splitters' places; 0 until dragged or remembered
  int Dragging = 0;                  // 1 the tree's splitter, 2 the list's, 0 none
  int DragOffset = 0;
  bool Maximized = false;
  std::vector<std::filesystem::path> Recent;
  // The rows' dimensions, by row index; read when a row is first shown.
  std::vector<std::optional<PictureSize>> Dimensions;
  std::vector<bool> DimensionsRead;
  HIMAGELIST Icons = nullptr;  // the shell's small icons, shared, not ours to destroy
  int FolderIcon = 0, OpenFolderIcon = 0;
  HICON AppIcon = nullptr, AppIconSmall = nullptr;
};

}  // namespace pictavo::manager
