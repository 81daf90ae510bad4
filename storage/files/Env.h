// The storage stack's contact with the system beyond the bytes of its files:
// where the container file of a part comes from, whether a file exists, the
// clock that dates directory entries, the random bytes of new page keys, the
// key text that enciphers password questions and the code page of the names
// in the directory.
//
// Whoever opens a storage hands its Env down, and every layer below uses that
// one: a test or a fuzz target passes a subclass (failing or in-memory part
// files, a fixed clock, fixed random bytes) and gets injected faults or
// byte-identical storages without any process-wide switch. Env::Default() is
// the system's own; its clock and generator live in one source file per
// platform (Env_posix.cpp, Env_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "storage/files/CodePage.h"
#include "storage/files/SFSFileCtrl.h"

namespace pictavo {

class Env {
public:
  Env() = default;
  virtual ~Env() = default;
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

  // The system's environment; it lives as long as the process.
  static Env& Default();

  // The container file of one part: a TSFSMemoryFile for a storage kept in
  // memory, else a TSFSDiskFile.
  virtual std::unique_ptr<TSFSAbstractFile> NewPartFile(const std::string& fileName, bool readOnly, bool exclusive,
                                                        bool inMemory);
  // True when a file, not a folder, of this name exists.
  virtual bool FileExists(const std::string& fileName);
  // "Now" for directory entries as a FILETIME (100-ns units since 1601-01-01,
  // UTC): the current local time cut to the 2-second grid of DOS times, then
  // converted to UTC, so that it survives a trip through a DOS time.
  virtual uint64_t NowFileTime();
  // Bytes from the system's cryptographic generator; raises the common error
  // when the system cannot deliver.
  virtual void RandomBytes(void* buffer, size_t count);
  // The key text that enciphers every password question: 17 printable
  // characters built into the system.
  virtual const std::string& QuestionKey();
  // Puts the entries of a folder on the medium after a rename or a new file
  // in it (platform::OsFlushFolder); raises the common error with the
  // system's reason when that fails.
  virtual void FlushFolder(const std::string& folder);

  // The system's reason for the last open, read or write of a part file
  // that failed on this thread, in the same words on every platform where
  // they have a common one ("Permission denied", "No space left on device";
  // "in use by another process" when another opener holds the file); ""
  // when none failed since ClearFileError. A front end that reports a
  // failure to a person adds it; the engine's own results and messages do
  // not depend on it.
  virtual std::string LastFileError();
  virtual void ClearFileError();
  // Whether that last failure was another opener holding the file.
  virtual bool LastFileWasInUse();

  // The code page of stored names: the one chosen with SetNameCodePage, else
  // the system's (the ANSI code page on Windows, 1252 elsewhere). The engine
  // splits paths and compares names by it.
  const CodePage& NameCodePage() const;
  // Chooses the code page before storages are opened with this Env; raises
  // the common error for one this machine cannot convert.
  void SetNameCodePage(int number) { FNameCodePage = &CodePage::Get(number); }

private:
  const CodePage* FNameCodePage = nullptr;
};

}  // namespace pictavo
