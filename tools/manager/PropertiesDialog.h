// The properties windows: what one stored file or folder is (name, folder,
// sizes, compression, protection, times, a picture's dimensions) and what
// the storage is (its file and parts, its space, pages, protection and the
// code page of its names). Each shows label and value pairs, the values in
// a Unicode control so that names show as they are.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/filesystem/SingleFileSystem.h"

namespace pictavo::manager {

// A stored entry's window is captioned with its name and " Properties".
inline constexpr char kStoragePropertiesCaption[] = "Storage Properties";
// Control ids: the label of line i is kPropertyLabel + 2i, its value the id
// after it.
inline constexpr int kPropertyLabel = 100;

struct PropertyLine {
  std::string Label, Value;  // UTF-8
};

// password: the stored file's own password when it has one and it is known
// (the one that opened it); without it, what only its content tells is
// given as unknown.
std::vector<PropertyLine> EntryProperties(TSingleFileSystem& fs, int32_t entryNo, const std::string& password);
// storage: the storage's file as the author chose it.
std::vector<PropertyLine> StorageProperties(TSingleFileSystem& fs, const std::filesystem::path& storage);

void ShowPropertiesWindow(HWND owner, const std::string& caption, const std::vector<PropertyLine>& lines);

}  // namespace pictavo::manager
