// The seam between the container files and the operating system's file API.
// One implementation per platform (PlatformFile_posix.cpp, PlatformFile_win32.cpp);
// nothing else in the system calls the OS file API.
#pragma once

#include <cstdint>
#include <string>

namespace pictavo::platform {

using FileHandle = intptr_t;
constexpr FileHandle kInvalidHandle = -1;

// Opens (create=false) or creates/truncates (create=true) a file for random access.
// Exclusive: no other opener may share the file while it is open.
FileHandle OsOpen(const std::string& name, bool create, bool readOnly, bool exclusive);
// Both return the count moved, or -1 when the platform call fails.
int32_t OsRead(FileHandle h, void* buffer, int32_t count);
int32_t OsWrite(FileHandle h, const void* buffer, int32_t count);
// origin 0 beginning, 1 current, 2 end; returns the new position or -1.
int64_t OsSeek(FileHandle h, int64_t offset, int origin);
// Cuts or extends the file at its current position; raises the platform's error text.
void OsSetEnd(FileHandle h);
void OsFlush(FileHandle h);
void OsClose(FileHandle h);

bool OsFileExists(const std::string& name);
bool OsDeleteFile(const std::string& name);

// The greatest size of a file on the volume that holds `name`, 0 when unknown.
int64_t GetVolumeMaxFileSize(const std::string& name);

// Directory part of a file name, with its trailing separator ("" when none).
std::string ExtractFilePath(const std::string& name);
// The name without its directory.
std::string ExtractFileName(const std::string& name);

}  // namespace pictavo::platform
