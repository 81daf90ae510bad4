// The terminal as the tool sees it: whether a standard stream is a terminal,
// reading a secret line without echo, binary standard streams (stored files go
// to standard output byte for byte), and the interrupt (SIGINT, SIGTERM,
// SIGHUP; on Windows also the console's Ctrl+Break and close events) that a
// long command answers by cleaning up. One source file per platform.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "storage/engine/pages/DataPiece.h"

namespace pictavo::tool {

bool StdinIsTerminal();
bool StdoutIsTerminal();
bool StderrIsTerminal();
// Columns of the terminal on standard error; 80 when unknown.
int TerminalColumns();

// Reads one line from the terminal on standard input with echo switched off;
// nothing at end of input. The line ending is not part of the result.
std::optional<std::string> ReadHiddenLine();

// Standard input and output carry bytes unchanged (no line-end translation).
void UseBinaryStandardStreams();

// The command line as UTF-8 texts, the program's name first: argv on POSIX;
// on Windows the wide command line, so that no character of a name is lost
// to the ANSI code page. A console shows what the tool writes as UTF-8 for
// as long as it runs.
std::vector<std::string> CommandLineArguments(int argc, char** argv);
// Writes the pieces to standard output in order, behind what stdout holds
// (on POSIX in gathered writes, as many pieces a call as the system takes).
// False when the output failed.
bool WriteStandardOutput(const DataPiece* pieces, size_t count);

// Up to size bytes of standard input, fewer only at its end (0 there) or
// when an interrupt came while it waited; false when it cannot be read.
bool ReadStandardInput(char* buffer, size_t size, size_t& got);

// From now on SIGINT, SIGTERM and SIGHUP only note their number, which the
// command polls; one that comes while the command cleans up after the first
// is noted too and does not end it half way through a write.
void CatchInterrupts();
// The first signal caught since CatchInterrupts, 0 when none (a console
// event counts as SIGINT, or as SIGHUP when the console goes away).
int InterruptSignal();

}  // namespace pictavo::tool
