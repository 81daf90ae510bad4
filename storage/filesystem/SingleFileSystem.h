// The single file system: the facade over one open storage file. It checks
// the storage password, opens or creates the storage through the page file
// manager and builds the free-space, directory and page-map managers on it;
// stored files are reached through numbered handles.
//
// Stored file data lies in the data areas of its pages (PageSize - 32 bytes
// each): byte P is in the (P div DataSize)-th page of the file's page map, at
// offset P mod DataSize. A stored file with its own password is enciphered
// with its own page key; otherwise the storage's key applies, if any.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "storage/engine/arrays/TSortedPtrArray.h"
#include "storage/files/Env.h"
#include "storage/format/OpenMode.h"
#include "storage/format/ResultCodes.h"

namespace pictavo {

class TPageFileManager;
class TDIRManager;
class TFreeSpaceManager;
class TUserFilePageMapManager;
struct TDIRItem;
struct TSearchRec;

// One open stored file.
struct TUserFileHandle {
  int32_t EntryIndex = -1;
  int64_t Position = 0;
  int32_t Mode = 0;
  std::string Key;  // page key of a stored file with its own password
  ~TUserFileHandle();
};

class TSingleFileSystem {
public:
  using TNoFreeSpaceEvent = std::function<void(TSingleFileSystem& sender)>;
  using TPasswordEvent =
      std::function<void(TSingleFileSystem& sender, const std::string& fileName, std::string& password, bool& cancel)>;

  // mode: kModeCreate makes a new storage; otherwise bits 0-1 the access (0
  // read only) and bit 0x10 exclusive use (OpenMode.h). defaultCompression
  // applies when creating. env, which must outlive the file system, is the
  // one every layer below uses.
  TSingleFileSystem(const std::string& fileName, uint16_t mode, const std::string& password,
                    const std::string& question = {}, const std::string& answer = {}, uint8_t defaultCompression = 0,
                    Env& env = Env::Default());
  virtual ~TSingleFileSystem();
  TSingleFileSystem(const TSingleFileSystem&) = delete;
  TSingleFileSystem& operator=(const TSingleFileSystem&) = delete;

  // Handle number (0 or more) or a negative code (ResultCodes.h). Mode
  // kModeCreate creates the stored file.
  int32_t FileOpen(const std::string& fileName, uint16_t mode, const std::string& password = {},
                   const std::string& question = {}, const std::string& answer = {});
  void FileClose(int32_t handle);
  int32_t FileRead(int32_t handle, void* buffer, int32_t count);
  int32_t FileWrite(int32_t handle, const void* buffer, int32_t count);
  // origin 0 beginning, 1 current, 2 end (the stored file's size).
  int64_t FileSeek(int32_t handle, uint16_t origin, int64_t offset);
  int64_t FileSetSize(int32_t handle, int64_t newSize);
  int32_t FileCreate(const std::string& fileName, const std::string& password = {},
                     const std::string& question = {}, const std::string& answer = {});
  bool DeleteFile(const std::string& fileName);
  // Puts the complete stored file source in the place of target (a file of
  // the same folder, or a name not taken there): target, if there is one,
  // is deleted first, then source takes target's name. So a new version is
  // written under a name of its own and the old one stays readable until the
  // new one is whole. False, with nothing changed, when either is open, target
  // is a folder, or source is not a file of target's folder.
  bool ReplaceFile(const std::string& source, const std::string& target);
  bool FileExists(const std::string& fileName);
  int32_t FindFirst(const std::string& path, int32_t attributes, TSearchRec& searchRec);
  int32_t FindNext(TSearchRec& searchRec);
  void FindClose(TSearchRec& searchRec);

  uint8_t DefaultCompression() const;
  void SetDefaultCompression(uint8_t type);
  bool Encrypted() const;
  // The default of the password prompt; OnPassword replaces it.
  void AskPassword(const std::string& fileName, std::string& password, bool& cancel);

  TPageFileManager& PageFile() { return *FPageFile; }
  TDIRManager& Directory() { return *FDirectory; }
  TFreeSpaceManager& FreeSpace() { return *FFreeSpace; }
  TUserFilePageMapManager& PageMaps() { return *FPageMaps; }

  bool ReadOnly = false;
  bool Exclusive = false;
  std::string Password;
  std::string FileName;
  uint16_t Mode = 0;
  TNoFreeSpaceEvent OnNoFreeSpace;
  TPasswordEvent OnPassword;
  int32_t LastError = 0;

private:
  struct PageAccess;
  PageAccess AccessFor(const TUserFileHandle& handle, const TDIRItem& entry) const;
  TUserFileHandle* FindHandle(int32_t handle);
  void NoFreeSpace(int32_t code);

  std::unique_ptr<TPageFileManager> FPageFile;
  std::unique_ptr<TFreeSpaceManager> FFreeSpace;
  std::unique_ptr<TDIRManager> FDirectory;
  std::unique_ptr<TUserFilePageMapManager> FPageMaps;
  std::unique_ptr<TSortedPtrArray<TUserFileHandle>> FHandles;  // owns its values
};

// True when the storage is not enciphered, or the password opens its record
// and the page key it yields is not known to be wrong (StorageKey.h).
bool CheckPassword(const std::string& fileName, const std::string& password, Env& env = Env::Default());

}  // namespace pictavo
