// What the manager does to a storage, apart from its windows: the listing of
// a folder with what each stored file is, and the long operations (add,
// extract, delete, check and repair) that run on a worker thread while the window shows their
// progress. The storage is used by one thread at a time: the window's thread,
// or the worker while the window waits in its progress dialog.
//
// Host paths are std::filesystem::path; the texts made for the author (the
// progress line, the problems) are UTF-8, stored names in them converted from
// the storage's code page.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "storage/filesystem/SingleFileSystem.h"
#include "tools/manager/ExtractQuestion.h"

namespace pictavo::authoring {
class TreeNotices;
}

namespace pictavo::manager {

// One row of the list: an entry of the folder shown.
struct EntryRow {
  int32_t EntryNo = -1;
  std::string Name;  // as stored, in the storage's code page
  bool Folder = false;
  int64_t Size = -1;       // original bytes; -1 unknown (own password, damaged)
  int64_t StoredSize = 0;
  int Compression = -1;    // type code; -1 unknown or a folder
  bool HasPassword = false;
  uint64_t LastWriteTime = 0;  // FILETIME, UTC
};

// The name of a compression type code, as the tool spells it.
const char* CompressionName(int type);

// Path of an entry from the root ("\a\b"); "\" for the root.
std::string EntryPath(TSingleFileSystem& fs, int32_t entryNo);

std::vector<EntryRow> ListFolder(TSingleFileSystem& fs, int32_t folderNo);

// How far an operation has come, shared between the worker, which writes it,
// and the progress dialog, which reads it; Cancel goes the other way.
struct TaskProgress {
  std::atomic<int64_t> Done{0};
  std::atomic<int64_t> Total{0};
  std::atomic<bool> Cancel{false};
  // The "n of N" of the window: the items (files, entries, steps: ItemWord
  // says which) the operation goes through, the one it is at, and those it
  // finished whole.
  std::atomic<int64_t> Items{0}, ItemsDone{0}, ItemsSucceeded{0};
  std::atomic<const char*> ItemWord{"File"};
  void SetCurrent(const std::string& text);
  std::string Current();

private:
  std::mutex FMutex;
  std::string FCurrent;
};

// What an operation could not do, one line per file; the rest was done.
using Problems = std::vector<std::string>;

// Adds host files and folders (a folder with its whole tree, under its own
// name) into storage folder target. Each file is written under a name of
// its own and takes its stored name only when whole, so that a cancel or a
// failure leaves the storage consistent, an older file of that name as it
// was and every file added before it readable. Links to folders are not
// followed. A file or folder whose name the storage's code page cannot hold
// is a problem, named before anything is written, and the others are added.
// Progress counts bytes.
Problems AddPaths(TSingleFileSystem& fs, const std::vector<std::filesystem::path>& paths, const std::string& target,
                  uint8_t compression, const std::string& filePassword, TaskProgress& progress);

// True unless path is a stored file with its own password and password is
// not that password. Nobody is asked: a wrong password is the caller's to
// report.
bool FilePasswordFits(TSingleFileSystem& fs, const std::string& path, const std::string& password);

// The paths of the stored files with their own password among entries
// (folders with everything in them; kDirRoot for the whole storage).
std::vector<std::string> ProtectedFiles(TSingleFileSystem& fs, const std::vector<int32_t>& entries);

// Extracts entries (files, or folders with their contents) into a host
// folder, recreating stored folders; each file is written beside its target
// and renamed over it when complete. A file with its own password is read
// with the first of filePasswords that fits it; one that none fits is a
// problem. A file that stands under a target's name already is replaced
// when ask is empty; otherwise ask decides (ExtractQuestion.h). outcome,
// when given, receives what was done.
Problems ExtractEntries(TSingleFileSystem& fs, const std::vector<int32_t>& entries, const std::filesystem::path& folder,
                        const std::vector<std::string>& filePasswords, TaskProgress& progress,
                        const AskReplaceFile& ask = {}, ExtractOutcome* outcome = nullptr);

// Deletes entries, folders with everything in them (their contents first).
// Progress counts entries; a cancel stops between two of them, leaving
// every entry either whole or gone.
Problems DeleteEntries(TSingleFileSystem& fs, const std::vector<int32_t>& entries, TaskProgress& progress);

// What the storage check found: lines for the findings window (a summary
// first), and the pages marked used that nothing owns.
struct CheckReport {
  std::vector<std::string> Lines;
  std::vector<int32_t> UnownedPages;
  // True when the unowned pages are all the check found: then, and only
  // then, a repair may free them (any other damage means the storage is not
  // what the release relies on).
  bool Repairable = false;
};

// Runs the storage check. The storage must not be open elsewhere in this
// process.
CheckReport CheckStorage(const std::string& fileName, const std::string& password, TaskProgress& progress);

// Frees the unowned pages a check found (the engine's own release, which
// looks at every page again first), then checks again: the lines say what
// was freed and what the new check found. The storage must not be open
// elsewhere in this process.
CheckReport RepairStorage(const std::string& fileName, const std::string& password,
                          const std::vector<int32_t>& unownedPages, TaskProgress& progress);

// What the tasks of other units (UpdateFromFolder.cpp) word as these do: a
// failure in the manager's words, the walk of a host tree's notices as
// problems, a host file's base name as a stored name (nothing when the code
// page cannot hold it), a name refused for that.
std::string ProblemText(const std::exception& error, const CodePage& names);
std::unique_ptr<authoring::TreeNotices> TreeProblemNotices(Problems& problems, const CodePage& names);
std::optional<std::string> StoredBaseNameOf(const std::filesystem::path& host, const CodePage& names);
std::string RefusedNameText(const std::filesystem::path& entry, const CodePage& names);

// A storage as the manager opens it. The manager asks for the files' own
// passwords itself, on the window's thread, before it opens them; the file
// system's own prompt, which could come up on a worker thread, is refused.
// Looking at a storage writes nothing to it (no access times): only a change
// does. engineName: the storage's name as the engine's 8-bit API takes it.
std::unique_ptr<TSingleFileSystem> OpenManagedStorage(const std::string& engineName, uint16_t mode,
                                                      const std::string& password);

}  // namespace pictavo::manager
