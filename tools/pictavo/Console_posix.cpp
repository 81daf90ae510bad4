#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iostream>

#include "tools/pictavo/Console.h"

namespace pictavo::tool {

namespace {
// Restores the terminal's echo however the read ends. Lines typed ahead are
// kept (TCSANOW): the repeat of a new password may already be on its way.
class EchoOff {
public:
  EchoOff() {
    if (tcgetattr(STDIN_FILENO, &FSaved) != 0) return;
    termios quiet = FSaved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    FActive = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
  }
  ~EchoOff() {
    if (FActive) tcsetattr(STDIN_FILENO, TCSANOW, &FSaved);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

private:
  termios FSaved{};
  bool FActive = false;
};

// Lock-free, so a signal handler may store to it.
std::atomic<int> gInterrupt{0};

extern "C" void NoteInterrupt(int signal) {
  int none = 0;
  gInterrupt.compare_exchange_strong(none, signal);
}
}  // namespace

bool StdinIsTerminal() { return isatty(STDIN_FILENO) != 0; }
bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) != 0; }
bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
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

void UseBinaryStandardStreams() {}

// A pipe or a terminal may take fewer bytes than offered, and a signal may
// cut a write short: each writev goes on from where the last one stopped.
bool WriteStandardOutput(const DataPiece* pieces, size_t count) {
  if (std::fflush(stdout) != 0) return false;
  constexpr size_t kBatch = 128;  // far below any system's IOV_MAX
  iovec vec[kBatch];
  while (count > 0) {
    const size_t n = std::min(count, kBatch);
    for (size_t i = 0; i < n; ++i) vec[i] = {const_cast<uint8_t*>(pieces[i].Data), static_cast<size_t>(pieces[i].Size)};
    for (size_t first = 0; first < n;) {
      ssize_t put = ::writev(STDOUT_FILENO, vec + first, static_cast<int>(n - first));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      while (first < n && static_cast<size_t>(put) >= vec[first].iov_len)
        put -= static_cast<ssize_t>(vec[first++].iov_len);
      if (first < n) {
        vec[first].iov_base = static_cast<uint8_t*>(vec[first].iov_base) + put;
        vec[first].iov_len -= static_cast<size_t>(put);
      }
    }
    pieces += n;
    count -= n;
  }
  return true;
}

// The signal may be delivered to any of the command's threads, and then
// leaves a read that waits on this one running: the wait is made in short
// polls, each followed by a look at the interrupt.
bool ReadStandardInput(char* buffer, size_t size, size_t& got) {
  got = 0;
  while (got < size) {
    if (InterruptSignal() != 0) return true;
    pollfd wait{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&wait, 1, 50);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    const ssize_t n = ::read(STDIN_FILENO, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    got += static_cast<size_t>(n);
  }
  return true;
}

// Without SA_RESTART: a terminal read (a password prompt) returns at once. The
// handler stays in place: once the first signal is noted, the command is
// already on its way out, cleaning up (undoing a file, removing temporary
// ones), and a second Ctrl-C that killed it there would cut a write in two;
// so later signals are noted (the first one's number is kept) and nothing
// more. SIGHUP (the terminal went away) is one more way to ask the same. A
// signal ignored on entry (nohup, a background job of a shell without job
// control) stays ignored.
void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

int InterruptSignal() { return gInterrupt.load(); }

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace pictavo::tool
