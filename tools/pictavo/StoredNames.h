// Stored names are 8-bit texts in the storage's code page: the plug-in reads
// them on Windows with the system's ANSI functions, so a name must be stored
// in the code page of the systems that show the publication (Windows-1252 by
// default; a publication made on a Japanese system holds code page 932
// names). The code page itself (characters, conversion, case) is the
// storage's Env (storage/files/CodePage.h); this unit is the tool's front
// over it. --code-page sets the code page of the Env the tool opens its
// storages with, so the engine splits and compares names by the same one.
// The tool speaks UTF-8 on every platform (on Windows it takes the wide
// command line and has the console show UTF-8): every stored name given on
// the command line is converted to the storage's code page before it reaches
// the storage, every stored name printed or used as a file name is converted
// back, and a name the code page cannot hold is refused by name.
#pragma once

#include <optional>
#include <string>

#include "storage/files/CodePage.h"

namespace pictavo::tool {

// The code page of stored names for this run (a Windows code page number
// chosen with --code-page; without one the system's: the ANSI code page on
// Windows, 1252 elsewhere), set on the Env that storages are opened with.
// Raises a usage error for a code page this machine cannot convert.
void SetStoredCodePage(const std::optional<int>& codePage);
int StoredCodePage();
const CodePage& StoredNames();

// A name as typed or as a file name here, in the storage's code page; raises
// "NAME cannot be stored in code page N" when a character has no place there.
std::string ToStoredName(const std::string& local);
// The same, nothing when a character has no place there.
std::optional<std::string> TryStoredName(const std::string& local);
// The words that say a name cannot be stored, after the name.
std::string NotStorableReason();
// A stored name as this machine writes it; bytes that are no character of
// the code page come out as \xHH.
std::string ToLocalName(const std::string& stored);

// The name by which the storage engine, whose file API is 8-bit, opens the
// storage file named local: the name itself on POSIX; on Windows the path in
// the ANSI code page or the file's short name. Raises when neither exists.
std::string EngineStorageName(const std::string& local);
// The storage file's name as the author typed it, for messages: on Windows
// the engine's name is in the ANSI code page, or the short name, where the
// author typed UTF-8. A name EngineStorageName did not give is returned as
// it is.
std::string StorageShown(const std::string& engineName);

}  // namespace pictavo::tool
