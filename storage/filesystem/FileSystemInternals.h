// The managers behind an open TSingleFileSystem. Only the storage checker
// (storage/check, whose repair works on the free-space bitmaps, the directory
// and the page maps directly) and tests that build or inspect states the
// facade never makes include this header; every other caller works through
// the facade's own operations.
#pragma once

#include "storage/engine/dirmanager/DIRManager.h"
#include "storage/engine/freespace/FreeSpaceManager.h"
#include "storage/engine/pagemaps/UserFilePageMapManager.h"
#include "storage/engine/pages/PageFileManager.h"
#include "storage/filesystem/SingleFileSystem.h"

namespace pictavo {

class FileSystemInternals {
public:
  static TPageFileManager& PageFile(TSingleFileSystem& fs) { return *fs.FPageFile; }
  static TDIRManager& Directory(TSingleFileSystem& fs) { return *fs.FDirectory; }
  static TFreeSpaceManager& FreeSpace(TSingleFileSystem& fs) { return *fs.FFreeSpace; }
  static TUserFilePageMapManager& PageMaps(TSingleFileSystem& fs) { return *fs.FPageMaps; }
};

}  // namespace pictavo
