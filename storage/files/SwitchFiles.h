// The file calls of a switch from one storage to a new copy: held records,
// durable renames, file identities (SwitchFiles_posix.cpp,
// SwitchFiles_win32.cpp), and the work folder the copy is built in
// (SwitchFolders.cpp). Their reasons are the system's own words on each
// platform, apart from Env::LastFileError's. Only storage/files calls the
// system for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pictavo::platform::switchfiles {

using Handle = intptr_t;  // file descriptor or HANDLE
constexpr Handle kNone = -1;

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

// --- the work folder ---------------------------------------------------------
// The folder that holds a file, as a full path (the name as it is when the
// current folder cannot be found).
std::string FolderOf(const std::string& name);
// A name in a folder.
std::string Join(const std::string& folder, const std::string& name);
// Makes a folder; false when a file or folder of that name exists already
// (existed then true) or the system refuses (LastReason tells why).
bool MakeFolder(const std::string& folder, bool& existed);
struct FolderEntry {
  std::string Name;
  bool IsFolder = false;
};
// The entries of a folder; false when it cannot be read to its end.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries);
// Writes a small file whole, replacing what it held (no durability asked).
bool WriteWhole(const std::string& name, const std::string& bytes);
// Reads a small file whole; false when there is no such file or it cannot be
// read.
bool ReadWhole(const std::string& name, std::string& bytes);
// Removes a folder with all it holds, as far as the system lets it.
void RemoveTree(const std::string& folder);

}  // namespace pictavo::platform::switchfiles
