// Container files: random-access files with 64-bit positions through which
// every byte of a storage file passes. TSFSDiskFile is a file on disk (the only
// user of the OS file seam), TSFSMemoryFile keeps its contents in memory.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>


namespace pictavo {

class TSFSAbstractFile {
public:
  TSFSAbstractFile(std::string fileName, bool readOnly, bool exclusive);
  virtual ~TSFSAbstractFile() = default;
  TSFSAbstractFile(const TSFSAbstractFile&) = delete;
  TSFSAbstractFile& operator=(const TSFSAbstractFile&) = delete;

  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& name) { FFileName = name; }
  bool Exclusive() const { return FExclusive; }
  bool ReadOnly() const { return FReadOnly; }

  virtual void SetExclusive(bool value);
  virtual void SetPosition(int64_t position);
  virtual int64_t GetPosition();
  virtual void SetReadOnly(bool value);
  virtual void SetSize(int64_t size) = 0;
  virtual int64_t GetSize();
  virtual void Close() = 0;
  virtual void Flush() = 0;
  virtual bool Open(bool create) = 0;
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // origin: 0 from the beginning, 1 from the current position, 2 from the end.
  virtual int64_t Seek(int64_t offset, uint16_t origin) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // Reads at position and leaves the position where it was. Several threads
  // may call it at once while none writes, seeks or resizes. This one takes
  // turns through Seek and Read; files that can do better override it.
  virtual int32_t ReadAt(int64_t position, void* buffer, int32_t count);

  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  int64_t CopyFrom(TSFSAbstractFile& source, int64_t count);

protected:
  std::string FFileName;
  bool FExclusive;
  bool FReadOnly;

private:
  std::mutex FReadAtTurn;
};

class TSFSDiskFile : public TSFSAbstractFile {
public:
  TSFSDiskFile(std::string fileName, bool readOnly, bool exclusive);
  ~TSFSDiskFile() override;

  void SetExclusive(bool value) override;
  void SetReadOnly(bool value) override;
  void SetSize(int64_t size) override;
  void Close() override;
  void Flush() override;
  bool Open(bool create) override;
  int32_t Read(void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, uint16_t origin) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t ReadAt(int64_t position, void* buffer, int32_t count) override;
  int64_t GetSize() override;

  intptr_t Handle() const { return FHandle; }  // the system's handle, -1 when closed

private:
  void Reopen();
  intptr_t FHandle = -1;
  int64_t FPosition = 0;
};

class TSFSMemoryFile : public TSFSAbstractFile {
public:
  TSFSMemoryFile(std::string fileName, bool readOnly, bool exclusive);
  ~TSFSMemoryFile() override;

  void SetSize(int64_t size) override;
  void Close() override;
  void Flush() override;
  bool Open(bool create) override;
  int32_t Read(void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, uint16_t origin) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t ReadAt(int64_t position, void* buffer, int32_t count) override;

  bool IsOpen() const { return FOpen; }

private:
  bool FOpen = false;
  std::vector<uint8_t> FStream;
  int64_t FPosition = 0;
};

}  // namespace pictavo
