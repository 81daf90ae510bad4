// Writing a file by replacement, telling files apart, and the processors the
// work may use. One source per platform (HostFiles_posix.cpp,
// HostFiles_win32.cpp).
//
// An extracted file is never written under its final name: its bytes go to a
// new temporary file in the target's folder, created exclusively, which takes
// the target's name only once it is complete. Whatever stood under that name
// (a file of the user's, a symbolic link) is then replaced as a whole and never
// written through; a failed or interrupted file leaves it as it was.
//
// While the system runs the name holds a whole file at every moment. After a
// power loss it holds the old file or the new one only with SetSync (the new
// file's data reach the disk before it takes the name); without it, on POSIX,
// where the names are exchanged (HostFiles_posix.cpp), it may hold an empty
// or partial new file until the system had written its data back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pictavo::authoring {

class ReplacementFile {
public:
  // Creates the temporary file beside target. Its name is one no stored name
  // can give (on POSIX it holds a backslash, a separator in stored names);
  // raises "cannot write TARGET: reason" when the folder refuses it.
  explicit ReplacementFile(std::filesystem::path target);
  // Removes the temporary file unless it was committed.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Writes at a byte offset; safe to call from several threads at once for
  // different ranges.
  void WriteAt(int64_t offset, const char* data, size_t length);
  // The last write time the target gets once renamed: a FILETIME (UTC,
  // 100-ns units since 1601); 0 leaves the time of writing.
  void SetWriteTime(uint64_t fileTime) { FWriteTime = fileTime; }
  // Commit flushes the file's data to the disk before it takes the name (a
  // failed flush is raised, with the target left alone).
  void SetSync(bool sync) { FSync = sync; }
  // Closes the temporary file and renames it over the target. On failure the
  // temporary file is removed, the target left alone, and the error raised.
  // A write time that cannot be set afterwards is raised too; the target is
  // in place then.
  void Commit();
  // Closes and removes the temporary file; the target stays as it was.
  void Discard();

  const std::filesystem::path& Target() const { return FTarget; }
  const std::filesystem::path& Temporary() const { return FTemporary; }

private:
  [[noreturn]] void Raise(const std::string& reason) const;

  std::filesystem::path FTarget;
  std::filesystem::path FTemporary;
  intptr_t FHandle;  // file descriptor or HANDLE; -1 once closed
  bool FExists = false;  // the temporary file is still on disk
  uint64_t FWriteTime = 0;
  bool FSync = false;
};

// Renames from over to in one step (what stood at to is replaced as a
// whole), durably: from is flushed first (a failed flush raises with nothing
// renamed) and the folder after the rename; raises "cannot write TO: reason".
void RenameOver(const std::filesystem::path& from, const std::filesystem::path& to);

// Host paths held as text (AddItem::HostFile, the paths in messages) are
// UTF-8 on every platform, which is what std::filesystem::path::string()
// gives on Windows with this library; building a path straight from such a
// std::string would take it in another encoding there and lose characters.
// On Windows a text that is no valid UTF-8 is taken in the ANSI code page, as
// a command line gives it.
std::filesystem::path HostPath(const std::string& text);
std::string HostPathText(const std::filesystem::path& path);

// The name by which the storage engine, whose file API is 8-bit, opens a host
// file: on Windows the path in the ANSI code page or, when that cannot hold
// it, the short name the volume gives the file; nothing when neither exists.
// The path itself on POSIX.
std::optional<std::string> EngineFileName(const std::filesystem::path& path);
// A file name as the engine was given it, as a host path.
std::filesystem::path EngineFilePath(const std::string& name);

// A file's last write time as a FILETIME (UTC, 100-ns units since 1601);
// nothing when it cannot be read or lies before 1601.
std::optional<uint64_t> FileWriteTime(const std::filesystem::path& path);
// Sets the last write time of a file or folder (a link's own); raises
// "cannot set the time of "PATH": reason".
void SetFileWriteTime(const std::filesystem::path& path, uint64_t fileTime);

// What tells one file from another: device and inode number on POSIX, the full
// path name (case folded) on Windows. With followLink false a symbolic link in
// the last component is taken as itself, not as what it points to. Empty when
// there is no such file.
std::string FileKey(const std::filesystem::path& path, bool followLink);

// The processors this process may run on (its affinity: a `taskset`, a
// container's processor set, a job object), at least 1. Helper threads are
// sized by it: more threads than processors only take turns, each evicting
// the other's working set from the caches.
int UsableProcessors();

}  // namespace pictavo::authoring
