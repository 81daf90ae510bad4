// The terminal as the tool sees it: whether a standard stream is a terminal,
// reading a secret line without echo, binary standard streams (stored files go
// to standard output byte for byte), and the interrupt (SIGINT, SIGTERM) that
// a long command answers by cleaning up. One source file per platform.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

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
// Writes the pieces to standard output in order, behind what stdout holds
// (on POSIX in gathered writes, as many pieces a call as the system takes).
// False when the output failed.
bool WriteStandardOutput(const DataPiece* pieces, size_t count);

// From now on SIGINT and SIGTERM only note their number, which the command
// polls; a second one ends the program at once.
void CatchInterrupts();
// The signal caught since CatchInterrupts, 0 when none.
int InterruptSignal();

}  // namespace pictavo::tool
