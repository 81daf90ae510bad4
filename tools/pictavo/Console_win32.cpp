#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "tools/pictavo/Console.h"

namespace pictavo::tool {

namespace {
// Restores the console's echo however the read ends.
class EchoOff {
public:
  EchoOff() : FInput(GetStdHandle(STD_INPUT_HANDLE)) {
    if (GetConsoleMode(FInput, &FSaved) == 0) return;
    FActive = SetConsoleMode(FInput, FSaved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
  }
  ~EchoOff() {
    if (FActive) SetConsoleMode(FInput, FSaved);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

private:
  HANDLE FInput;
  DWORD FSaved = 0;
  bool FActive = false;
};
}  // namespace

namespace {
// _isatty also holds for the NUL device; only a console has a console mode.
bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

std::atomic<int> gInterrupt{0};

// Runs on a thread of its own (Ctrl+C); the runtime has put the default
// handling back already, so a second one ends the program.
extern "C" void NoteInterrupt(int signal) { gInterrupt.store(signal); }
}  // namespace

bool StdinIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }
bool StdoutIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }
bool StderrIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) != 0)
    return info.srWindow.Right - info.srWindow.Left + 1;
  return 80;
}

std::optional<std::string> ReadHiddenLine() {
  std::string line;
  bool got = false;
  {
    EchoOff guard;
    got = static_cast<bool>(std::getline(std::cin, line));
  }
  std::cerr << '\n';
  if (!got) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void UseBinaryStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
}

bool WriteStandardOutput(const DataPiece* pieces, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (std::fwrite(pieces[i].Data, 1, static_cast<size_t>(pieces[i].Size), stdout) !=
        static_cast<size_t>(pieces[i].Size))
      return false;
  return true;
}

// A signal ignored on entry stays ignored.
void CatchInterrupts() {
  for (const int signal : {SIGINT, SIGTERM})
    if (std::signal(signal, NoteInterrupt) == SIG_IGN) std::signal(signal, SIG_IGN);
}

int InterruptSignal() { return gInterrupt.load(); }

}  // namespace pictavo::tool
