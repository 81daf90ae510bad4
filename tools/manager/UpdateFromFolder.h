// Storage > Update from Folder: the author chooses a host folder that was
// added to the folder shown before, confirms (and may have the stored files
// and folders that the host folder no longer has removed), and the refresh
// runs on the worker thread behind the progress window; a summary ends it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "authoring/Update.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "tools/manager/StorageTasks.h"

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

// Refreshes the stored folder that an add of the host folder into storage
// folder target made (target\NAME, NAME the folder's own): the files that are
// new or changed (size or last write time) are written as AddPaths writes
// them, the unchanged ones are left alone, and with deleteMissing the stored
// files and folders the host folder no longer has are removed. Runs on the
// worker; progress counts the bytes of the files written. Report says what
// was done; NotDone names each input that could not be done, the others were.
struct UpdateOutcome {
  authoring::UpdateReport Report;
  Problems NotDone;
};
UpdateOutcome UpdateFolder(TSingleFileSystem& fs, const std::filesystem::path& folder, const std::string& target,
                           bool deleteMissing, uint8_t compression, const std::string& filePassword,
                           TaskProgress& progress);
// "1 file added, 2 replaced, 5 unchanged, 3 removed."
std::string UpdateSummaryText(const authoring::UpdateReport& report);

// The confirmation: false when cancelled. shownTarget: the stored folder
// refreshed, as shown (UTF-8).
bool AskUpdate(HWND owner, const std::filesystem::path& folder, const std::string& shownTarget, bool& deleteMissing);

}  // namespace pictavo::manager
