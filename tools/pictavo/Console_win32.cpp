#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "tools/pictavo/Console.h"

namespace pictavo::tool {

namespace {
std::string Utf8OfWide(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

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

// The numbers the console's events are reported as: Windows has no SIGHUP,
// and a console that goes away is what a hangup is elsewhere.
constexpr int kHangUp = 1;

void Note(int signal) {
  int none = 0;
  gInterrupt.compare_exchange_strong(none, signal);
}

// SIGTERM (raise, or the runtime's own use of it) runs on the thread that
// raised it; the runtime has put the default handling back first, so the
// handler takes its place again at once: a second one must not end the
// program half way through the clean-up.
extern "C" void NoteSignal(int signal) {
  std::signal(signal, NoteSignal);
  Note(signal);
}

// Console events arrive on a thread of their own. Ctrl+C and Ctrl+Break ask
// the command to stop; TRUE keeps the process alive to do so. When the
// console closes (or the session ends) the system ends the process once the
// handler returns, so the handler waits instead, for the command to clean
// up and exit (the system allows about five seconds).
BOOL WINAPI NoteConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: Note(SIGINT); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      Note(kHangUp);
      Sleep(4500);
      return TRUE;
    default: return FALSE;
  }
}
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

namespace {
// A line typed at the console, read as the characters typed (UTF-16): the
// console's 8-bit input would give them in its OEM code page. Nothing at the
// end of the input.
std::optional<std::string> ReadConsoleLine(HANDLE input) {
  std::wstring line;
  wchar_t c = 0;
  DWORD read = 0;
  while (ReadConsoleW(input, &c, 1, &read, nullptr) != 0 && read == 1) {
    if (c == L'\n') return Utf8OfWide(line);
    if (c != L'\r') line += c;
  }
  if (line.empty()) return std::nullopt;
  return Utf8OfWide(line);
}
}  // namespace

std::optional<std::string> ReadHiddenLine() {
  std::string line;
  bool got = false;
  {
    EchoOff guard;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode) != 0) {
      std::optional<std::string> typed = ReadConsoleLine(input);
      got = typed.has_value();
      if (got) line = std::move(*typed);
    } else {
      got = static_cast<bool>(std::getline(std::cin, line));
    }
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

// A console read returns on Ctrl+C by itself; a pipe's delivers what comes.
bool ReadStandardInput(char* buffer, size_t size, size_t& got) {
  got = 0;
  while (got < size && InterruptSignal() == 0) {
    const size_t n = std::fread(buffer + got, 1, size - got, stdin);
    got += n;
    if (n == 0) {
      if (std::feof(stdin)) return true;
      if (std::ferror(stdin)) return false;
    }
  }
  return true;
}

// A signal ignored on entry stays ignored; a process started with Ctrl+C
// switched off (CREATE_NEW_PROCESS_GROUP) is not sent it at all.
void CatchInterrupts() {
  if (std::signal(SIGTERM, NoteSignal) == SIG_IGN) std::signal(SIGTERM, SIG_IGN);
  SetConsoleCtrlHandler(NoteConsoleEvent, TRUE);
}

int InterruptSignal() { return gInterrupt.load(); }

namespace {
std::string Utf8Of(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.pop_back();  // the terminator
  return out;
}

UINT gConsoleOutput = 0;
void RestoreConsoleOutput() {
  if (gConsoleOutput != 0) SetConsoleOutputCP(gConsoleOutput);
}
}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> args;
  int count = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) args.push_back(Utf8Of(wide[i]));
    LocalFree(wide);
  }
  if (args.empty()) args.assign(argv, argv + argc);
  // The console's own code page is given back however the program ends.
  if (IsConsole(STD_OUTPUT_HANDLE) || IsConsole(STD_ERROR_HANDLE)) {
    gConsoleOutput = GetConsoleOutputCP();
    if (gConsoleOutput != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreConsoleOutput);
  }
  return args;
}

}  // namespace pictavo::tool
