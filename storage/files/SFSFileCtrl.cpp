/*
 * Gives the container's part files one seekable byte interface, backed either by an operating
 * system file or by a growing block of memory. The base class builds whole-buffer transfers,
 * copying and size queries from the virtual Read, Write and Seek, so each backing supplies only
 * those primitives and overrides what it can do more directly. Both backings keep their own
 * position, which Read, Write, Seek and SetSize move and their ReadAt leaves alone. Open must
 * succeed first: on a closed file transfers and seeks return -1, while SetSize raises.
 */
#include "storage/files/SFSFileCtrl.h"

#include <algorithm>
#include <cstring>

#include "common/Error.h"
#include "storage/files/PlatformFile.h"

namespace pictavo {

// ---- TSFSAbstractFile ----

TSFSAbstractFile::TSFSAbstractFile(std::string fileName, bool readOnly, bool exclusive)
    : FFileName(std::move(fileName)), FExclusive(exclusive), FReadOnly(readOnly) {}

void TSFSAbstractFile::SetExclusive(bool value) { FExclusive = value; }
void TSFSAbstractFile::SetReadOnly(bool value) { FReadOnly = value; }
void TSFSAbstractFile::SetPosition(int64_t position) { Seek(position, 0); }
int64_t TSFSAbstractFile::GetPosition() { return Seek(0, 1); }

// Measured by seeking to the end and back, so the caller's position is unchanged afterwards.
int64_t TSFSAbstractFile::GetSize() {
  int64_t position = Seek(0, 1);
  int64_t size = Seek(0, 2);
  Seek(position, 0);
  return size;
}

// Fallback for a backing without a positioned read: it borrows the shared position and puts it
// back. The mutex keeps two ReadAt calls from mixing their seeks, but a plain Read, Write or Seek
// on another thread does not take it.
int32_t TSFSAbstractFile::ReadAt(int64_t position, void* buffer, int32_t count) {
  std::lock_guard<std::mutex> turn(FReadAtTurn);
  const int64_t was = Seek(0, 1);
  if (was < 0 || Seek(position, 0) != position) return -1;
  const int32_t got = Read(buffer, count);
  Seek(was, 0);
  return got;
}

// All or nothing for the caller: a short read at the end of the file raises just as a failed one
// does, though the position may already have moved past the bytes that were delivered.
void TSFSAbstractFile::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count)
    throw Exception("TSFSAbstractFile.ReadBuffer", "Stream read error", ErrorKind::ReadFailed);
}

void TSFSAbstractFile::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count)
    throw Exception("TSFSAbstractFile.WriteBuffer", "Stream write error", ErrorKind::WriteFailed);
}

int64_t TSFSAbstractFile::CopyFrom(TSFSAbstractFile& source, int64_t count) {
  // A count of 0 means the whole source from its start; any other count is taken from the source's
  // current position.
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  constexpr int64_t kChunk = 61440;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max<int64_t>(0, std::min(count, kChunk))));
  int64_t remaining = count;
  while (remaining > 0) {
    // For example, 150000 bytes go over as 61440, 61440 and 27120.
    int32_t n = static_cast<int32_t>(std::min<int64_t>(remaining, kChunk));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    remaining -= n;
  }
  return count;
}

// ---- TSFSDiskFile ----

TSFSDiskFile::TSFSDiskFile(std::string fileName, bool readOnly, bool exclusive)
    : TSFSAbstractFile(std::move(fileName), readOnly, exclusive) {}

TSFSDiskFile::~TSFSDiskFile() { Close(); }

bool TSFSDiskFile::Open(bool create) {
  FHandle = platform::OsOpen(FFileName, create, FReadOnly, FExclusive);
  FPosition = 0;
  return FHandle != platform::kInvalidHandle;
}

// Closing flushes too, but says nothing: it also runs in destructors. A
// caller that must know whether its writes reached the disk calls Flush.
void TSFSDiskFile::Close() {
  if (FHandle != platform::kInvalidHandle) {
    // The flush has to come before the handle is given up; resetting the handle afterwards makes a
    // second Close, such as the destructor's, do nothing.
    if (!FReadOnly) platform::OsFlush(FHandle);
    platform::OsClose(FHandle);
  }
  FHandle = platform::kInvalidHandle;
}

// A file opened for reading has written nothing (and Windows refuses to flush
// a handle without write access).
void TSFSDiskFile::Flush() {
  if (FHandle == platform::kInvalidHandle || FReadOnly) return;
  if (!platform::OsFlush(FHandle))
    throw Exception("TSFSDiskFile.Flush", "can not flush " + QuotedName(FFileName) + ": " + platform::OsLastError());
}

// The position is kept here and every transfer names its offset: a seek
// costs no call to the system (on POSIX a page read or written is one call).
int32_t TSFSDiskFile::Read(void* buffer, int32_t count) {
  if (FHandle == platform::kInvalidHandle) return -1;
  const int32_t n = platform::OsReadAt(FHandle, buffer, count, FPosition);
  if (n > 0) FPosition += n;
  return n;
}

// Leaves FPosition untouched and so needs no lock, unlike the base version.
int32_t TSFSDiskFile::ReadAt(int64_t position, void* buffer, int32_t count) {
  if (FHandle == platform::kInvalidHandle) return -1;
  return platform::OsReadAtShared(FHandle, buffer, count, position);
}

int32_t TSFSDiskFile::Write(const void* buffer, int32_t count) {
  if (FHandle == platform::kInvalidHandle) return -1;
  const int32_t n = platform::OsWriteAt(FHandle, buffer, count, FPosition);
  if (n > 0) FPosition += n;
  return n;
}

int64_t TSFSDiskFile::Seek(int64_t offset, uint16_t origin) {
  if (FHandle == platform::kInvalidHandle) return -1;
  // Stays -1 for an unknown origin or a failed size query, so both are refused below with the
  // position unchanged. Seeking past the end is allowed: only the number moves, not the file's
  // size.
  int64_t base = -1;
  if (origin == 0) base = 0;
  else if (origin == 1) base = FPosition;
  else if (origin == 2) base = platform::OsFileSize(FHandle);
  if (base < 0 || base + offset < 0) return -1;
  FPosition = base + offset;
  return FPosition;
}

int64_t TSFSDiskFile::GetSize() {
  if (FHandle == platform::kInvalidHandle) return -1;
  return platform::OsFileSize(FHandle);
}

void TSFSDiskFile::SetSize(int64_t size) {
  if (FHandle == platform::kInvalidHandle)
    throw Exception("TSFSDiskFile.SetSize", "File is not open.", ErrorKind::Damaged);
  platform::OsSetSize(FHandle, size);
  // The position ends up at the new end, as in the memory file, so a following Write appends.
  FPosition = size;
}

void TSFSDiskFile::SetExclusive(bool value) {
  if (value == FExclusive) return;
  // Stored before Reopen, because Open reads the flag to choose the sharing mode.
  FExclusive = value;
  Reopen();
}

void TSFSDiskFile::SetReadOnly(bool value) {
  if (value == FReadOnly) return;
  FReadOnly = value;
  Reopen();
}

void TSFSDiskFile::Reopen() {
  // The position must be read while the file is open, and the old handle closed before the new
  // open, since its own lock or share mode could refuse it. Opening without create keeps the
  // contents. If the open fails the file stays closed.
  int64_t position = GetPosition();
  Close();
  if (Open(false)) SetPosition(position);
}

// ---- TSFSMemoryFile ----

TSFSMemoryFile::TSFSMemoryFile(std::string fileName, bool readOnly, bool exclusive)
    : TSFSAbstractFile(std::move(fileName), readOnly, exclusive) {}

TSFSMemoryFile::~TSFSMemoryFile() { Close(); }

bool TSFSMemoryFile::Open(bool create) {
  // The bytes exist only between Open and Close, so there is never earlier content to open.
  if (!create)
    throw Exception("TSFSMemoryFile.Open", "File cannot be open, only creation is available.", ErrorKind::Damaged);
  FStream.clear();
  FPosition = 0;
  FOpen = true;
  return true;
}

void TSFSMemoryFile::Close() {
  // Swapping with an empty vector releases the memory, which clear() would keep as capacity.
  std::vector<uint8_t>().swap(FStream);
  FPosition = 0;
  FOpen = false;
}

void TSFSMemoryFile::Flush() {}

int32_t TSFSMemoryFile::Read(void* buffer, int32_t count) {
  // Nothing to read is 0 on an open file; -1 is kept for a closed one.
  if (!FOpen || count <= 0) return FOpen ? 0 : -1;
  int64_t size = static_cast<int64_t>(FStream.size());
  if (FPosition >= size) return 0;
  int32_t n = static_cast<int32_t>(std::min<int64_t>(count, size - FPosition));
  std::memcpy(buffer, FStream.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int32_t TSFSMemoryFile::ReadAt(int64_t position, void* buffer, int32_t count) {
  if (!FOpen || position < 0) return -1;
  const int64_t size = static_cast<int64_t>(FStream.size());
  if (count <= 0 || position >= size) return 0;
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, size - position));
  std::memcpy(buffer, FStream.data() + position, static_cast<size_t>(n));
  return n;
}

int32_t TSFSMemoryFile::Write(const void* buffer, int32_t count) {
  if (!FOpen || count <= 0) return FOpen ? 0 : -1;
  // A write beyond the end grows the stream, and resize fills the gap with zeros: with 10 bytes
  // stored and the position at 15, writing 5 gives 20 bytes, of which 10 to 14 are zero.
  uint64_t end = static_cast<uint64_t>(FPosition) + static_cast<uint64_t>(count);
  if (end > FStream.size()) {
    try {
      FStream.resize(static_cast<size_t>(end));
    } catch (const std::exception&) {
      // Out of memory counts as nothing written: the stream and position are as before, and
      // WriteBuffer turns the 0 into a write error.
      return 0;
    }
  }
  std::memcpy(FStream.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition += count;
  return count;
}

int64_t TSFSMemoryFile::Seek(int64_t offset, uint16_t origin) {
  if (!FOpen) return -1;
  int64_t base = origin == 0 ? 0 : origin == 1 ? FPosition : origin == 2 ? static_cast<int64_t>(FStream.size()) : -1;
  if (base < 0 || base + offset < 0) return -1;
  FPosition = base + offset;
  return FPosition;
}

void TSFSMemoryFile::SetSize(int64_t size) {
  if (!FOpen) throw Exception("TSFSMemoryFile.SetSize", "File is not open.", ErrorKind::Damaged);
  if (size < 0) throw Exception("TSFSMemoryFile.SetSize", "Invalid size.", ErrorKind::Damaged);
  FStream.resize(static_cast<size_t>(size));
  FPosition = size;
}

}  // namespace pictavo
