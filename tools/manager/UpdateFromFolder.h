// Storage > Update from Folder: the author chooses a host folder that was
// added to the folder shown before, confirms (and may have the stored files
// and folders that the host folder no longer has removed), and the refresh
// runs on the worker thread behind the progress window; a summary ends it.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace pictavo::manager {

// The menu command.
inline constexpr int kCmdUpdateFromFolder = 1100;
// The confirmation's check box: remove what the folder no longer has.
inline constexpr int kRemoveMissingBox = 1101;
// Refreshes the storage from the folder that lParam points to (a
// std::filesystem::path that lives until the operation has ended), asking
// for the confirmation first: what the menu command does once its folder
// dialog has answered.
inline constexpr UINT kUpdateFromFolderMessage = WM_APP + 50;

inline constexpr char kUpdateCaption[] = "Update from Folder";
inline constexpr char kUpdateSummaryCaption[] = "Update Summary";

// The confirmation: false when cancelled. shownTarget: the stored folder
// refreshed, as shown (UTF-8).
bool AskUpdate(HWND owner, const std::filesystem::path& folder, const std::string& shownTarget, bool& deleteMissing);

}  // namespace pictavo::manager
