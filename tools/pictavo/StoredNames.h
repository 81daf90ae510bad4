// Stored names are 8-bit texts in the storage's code page: the plug-in reads
// them on Windows with the system's ANSI functions, so a name must be stored
// in the code page of the systems that show the publication (Windows-1252 by
// default; a publication made on a Japanese system holds code page 932
// names). On Windows the tool takes and gives names in the system's ANSI code
// page already, and they pass unchanged. On Linux the command line, the
// terminal and file names speak UTF-8: every stored name given on the command
// line is converted to the code page before it reaches the storage, every
// stored name printed or used as a file name is converted back, and a name
// the code page cannot hold is refused by name. One source file per platform.
#pragma once

#include <string>

namespace pictavo::tool {

// The code page of stored names for this run (a Windows code page number;
// 1252 unless --code-page chose another). Raises a usage error for a code
// page this machine cannot convert.
void SetStoredCodePage(int codePage);
int StoredCodePage();

// A name as typed or as a file name here, in the storage's code page; raises
// "NAME cannot be stored in code page N" when a character has no place there.
std::string ToStoredName(const std::string& local);
// A stored name as this machine writes it; bytes that are no character of
// the code page come out as \xHH.
std::string ToLocalName(const std::string& stored);

}  // namespace pictavo::tool
