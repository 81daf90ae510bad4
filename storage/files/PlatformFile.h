// The container files' calls to the operating system's file API, one source
// per platform (PlatformFile_posix.cpp, PlatformFile_win32.cpp). Private to
// storage/files: the layers above reach files through Env (part files, the
// reason of a failure) and SwitchFiles.h (a switch to a new copy); host
// files go through authoring's HostFiles.h.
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

namespace switchfiles {
// Sets the reason switchfiles::LastReason gives (SwitchFiles.h), for the
// work-folder calls that do not come from one platform's source.
void NoteReason(const std::string& reason);
}  // namespace switchfiles

// The greatest size of a file on the volume that holds `name`, 0 when unknown.
int64_t GetVolumeMaxFileSize(const std::string& name);

}  // namespace pictavo::platform
