// A one-line progress bar on standard error for the long operations (add,
// extract, check). It draws only when enabled: standard error is a terminal
// and --quiet was not given. The stream progress reports arrive as percentages
// of one transfer; the owner turns them into a fraction of the whole job.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace pictavo::tool {

class ProgressBar {
public:
  ProgressBar(std::string label, bool enabled);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // fraction of the whole job, 0 to 1; redraws only when the shown value moves.
  void Update(double fraction);

private:
  void Draw(int permille);

  std::string FLabel;
  bool FEnabled;
  int FShown = -1;
};

// The one progress line of a command that moves files (add, extract): files
// n of m, bytes done of all, the rate and the time left, cut to the
// terminal's width so that it never wraps. Drawn only when enabled, at most
// ten times a second, and ended with a line break when the command ends.
class CommandProgress {
public:
  CommandProgress(std::string verb, int64_t files, int64_t bytes, bool enabled);
  ~CommandProgress();
  CommandProgress(const CommandProgress&) = delete;
  CommandProgress& operator=(const CommandProgress&) = delete;

  // The next file begins; its bytes are reported by FileBytes.
  void StartFile();
  // Bytes of the current file done so far.
  void FileBytes(int64_t done);
  // A line for standard output (what -v lists); the progress line is wiped
  // first and drawn again below it.
  void Say(const std::string& line);
  // Wipes the progress line off the terminal before something else is
  // written there (a question, a password prompt, a warning): it is drawn
  // again, on a line of its own, at the next report.
  void Wipe();
  // Wipes it for good: what follows (the interrupt message) is the
  // command's last word, and no final line is drawn.
  void End();

private:
  void Draw(bool final);

  std::string FVerb;
  int64_t FFiles, FBytes;
  bool FEnabled;
  int64_t FFile = 0;          // files started
  int64_t FFinishedBytes = 0; // bytes of the files before the current one
  int64_t FCurrent = 0;       // bytes of the current file
  std::chrono::steady_clock::time_point FStart, FLastDraw;
  size_t FDrawn = 0;          // length of the last line drawn
};

// The line itself: "adding 2 of 5 files, 3.1 of 10.0 MiB, 4.2 MiB/s, 2 s left",
// at most columns - 1 characters. The rate and time are left out before one
// second has passed.
std::string ProgressLine(const std::string& verb, int64_t file, int64_t files, int64_t done, int64_t total,
                         double seconds, int columns);

// Whether bars are drawn at all in this run.
bool ProgressWanted(bool quiet);

}  // namespace pictavo::tool
