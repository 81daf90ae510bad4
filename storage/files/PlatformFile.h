// The seam between the storage stack and the operating system's file API:
// the container files' calls (PlatformFile_posix.cpp, PlatformFile_win32.cpp)
// and those of a switch to a new copy of a storage (SwitchFiles_posix.cpp,
// SwitchFiles_win32.cpp). Nothing outside storage/files calls the OS file API
// for a storage's files; host files go through authoring's HostFiles.h.
#pragma once

#include <cstdint>
#include <string>

namespace pictavo::platform {

using FileHandle = intptr_t;
constexpr FileHandle kInvalidHandle = -1;

// Opens (create=false) or creates/truncates (create=true) a file for random access.
// Exclusive: no other opener may share the file while it is open.
FileHandle OsOpen(const std::string& name, bool create, bool readOnly, bool exclusive);
// Both move bytes at `offset`, so a container file keeps its position itself
// and its seek is no call to the system (POSIX reads and writes at the offset
// in one call; Windows sets the handle's file pointer first). They return the count
// moved (less only at the end of the file), or -1 when the platform call fails.
int32_t OsReadAt(FileHandle h, void* buffer, int32_t count, int64_t offset);
int32_t OsWriteAt(FileHandle h, const void* buffer, int32_t count, int64_t offset);
// OsReadAt that several threads may call at once on one handle (POSIX: the
// same call; Windows: the offset goes in an OVERLAPPED, which costs more per
// call under Wine, so only the reads that run side by side take this way).
int32_t OsReadAtShared(FileHandle h, void* buffer, int32_t count, int64_t offset);
// The file's size, or -1 when the platform call fails.
int64_t OsFileSize(FileHandle h);
// Cuts or extends the file to `size` bytes; raises the platform's error text.
void OsSetSize(FileHandle h, int64_t size);
// Asks the system to put the file's data on the medium. False when it could
// not (its reason in OsLastError): what was written may be lost.
bool OsFlush(FileHandle h);
void OsClose(FileHandle h);
// Puts a folder's own entries on the medium, as a rename or a new file in it
// changed them, so that they survive a crash together with the file. False
// when the system failed to (its reason in OsLastError). Where the system
// cannot flush a folder this way it does nothing and gives true: POSIX file
// systems that refuse fsync on a folder (EINVAL), and on Windows a volume or
// account that does not let a folder be opened for writing or flushed (its
// file systems record a rename in their journal: MoveFileEx with
// MOVEFILE_WRITE_THROUGH returns when it is on disk).
bool OsFlushFolder(const std::string& folder);

// The system's reason for the last OsOpen, OsReadAt or OsWriteAt that failed on
// this thread, in the same words on every platform where they have a common
// one ("Permission denied", "No space left on device"; "in use by another
// process" when another opener holds the file); "" when none failed since
// OsClearLastError. Callers that report a failure to a person use it; the
// engine's own results and messages do not depend on it.
std::string OsLastError();
void OsClearLastError();
// Whether that last failure was another opener holding the file.
bool OsLastWasInUse();

bool OsFileExists(const std::string& name);
bool OsDeleteFile(const std::string& name);

// The greatest size of a file on the volume that holds `name`, 0 when unknown.
int64_t GetVolumeMaxFileSize(const std::string& name);

// Directory part of a file name, with its trailing separator ("" when none).
std::string ExtractFilePath(const std::string& name);
// The name without its directory.
std::string ExtractFileName(const std::string& name);

// The file calls of a switch from one storage to a new copy (held records,
// durable renames, file identities), in SwitchFiles_posix.cpp and
// SwitchFiles_win32.cpp. Their reasons are the system's own words on each
// platform, apart from OsLastError's.
namespace switchfiles {
using Handle = FileHandle;
constexpr Handle kNone = kInvalidHandle;

// The system's reason for the last call here that failed on this thread.
std::string LastReason();
bool LastWasInUse();

// Opens an existing file and holds it for exclusive use (POSIX: an advisory
// lock; Windows: no sharing). kNone when it cannot (LastWasInUse tells why).
Handle OpenHeld(const std::string& name, bool writable);
// Writes bytes as the record of finalName: visible under that name only
// complete, flushed and held (temporary names the place to write it first
// where the name must appear at once). kNone on failure, nothing left.
Handle PublishHeld(const std::string& temporary, const std::string& finalName, const std::string& bytes);
// Whether PublishHeld writes the record under its own name (then a kill can
// leave it cut short, before any rename was made).
bool RecordWrittenInPlace();
bool ReadAll(Handle h, std::string& bytes);
bool Flush(Handle h);
void Close(Handle h);
// Removes a held file by its name and closes it, so that no one can open it
// in between.
bool RemoveHeld(Handle h, const std::string& name);
// The folder's entries made durable (a no-op where renames are written
// through).
bool FlushFolder(const std::string& folder);
// Renames from over to in one step.
bool Rename(const std::string& from, const std::string& to);
bool Remove(const std::string& name);
// What tells this file from every other on the machine for as long as it
// exists, also after a rename; "" when there is no such file.
std::string Identity(const std::string& name);
int64_t Size(const std::string& name);  // -1 when there is no such file
// Where a held file still is the file of that name (POSIX: not removed or
// replaced meanwhile).
bool StillNamed(Handle h, const std::string& name);
uint32_t ProcessId();
}  // namespace switchfiles

}  // namespace pictavo::platform
