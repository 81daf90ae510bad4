// Shared pieces of the fuzz targets: storages kept in memory and reached
// through the part-file seam, so that one input costs no disk traffic.
//
// BufferFile is a container file over a byte vector that several files may
// share (an open storage opens its first part more than once). MemoryVolume
// is the environment the targets open their storages with: names it knows get
// a buffer file as part file, every other name a file that cannot be opened,
// so a part chain read from hostile bytes ends at once. Storages are opened by name, and opening
// one first asks the file system whether the name exists, so the volume keeps
// an empty placeholder file of that name in a private temporary folder.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "storage/files/Env.h"
#include "storage/files/SFSFileCtrl.h"

namespace pictavo::fuzz {

using Bytes = std::shared_ptr<std::vector<uint8_t>>;

class BufferFile : public TSFSAbstractFile {
public:
  BufferFile(std::string fileName, Bytes bytes, bool readOnly);
  void SetSize(int64_t size) override;
  void Close() override { FOpen = false; }
  void Flush() override {}
  bool Open(bool create) override;
  int32_t Read(void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, uint16_t origin) override;
  int32_t Write(const void* buffer, int32_t count) override;

private:
  Bytes FBytes;
  int64_t FPosition = 0;
  bool FOpen = false;
};

class MemoryVolume : public Env {
public:
  MemoryVolume();
  ~MemoryVolume() override;
  MemoryVolume(const MemoryVolume&) = delete;
  MemoryVolume& operator=(const MemoryVolume&) = delete;

  // The full name of a storage file on this volume; its placeholder exists.
  std::string Name(const std::string& shortName);
  // The bytes behind a name, made empty on first use.
  Bytes& Contents(const std::string& fullName) { return FFiles[fullName]; }
  void Assign(const std::string& fullName, const uint8_t* data, size_t size);

  std::unique_ptr<TSFSAbstractFile> NewPartFile(const std::string& fileName, bool readOnly, bool exclusive,
                                                bool inMemory) override;

private:
  std::string FFolder;
  std::map<std::string, Bytes> FFiles;
};

}  // namespace pictavo::fuzz
