/*
 * Draws progress on standard error in two forms: a bar driven by a fraction, and a text line with
 * file count, bytes, speed and time left. Both start with a carriage return to overwrite their own
 * terminal row, and end it with a line feed on destruction. For the text line, StartFile comes
 * before the FileBytes calls of each file, and Draw limits how often it is repainted.
 */
#include "tools/pictavo/ProgressBar.h"

#include <algorithm>
#include <cstdio>

#include "tools/pictavo/Console.h"

namespace pictavo::tool {

bool ProgressWanted(bool quiet) { return !quiet && StderrIsTerminal(); }

ProgressBar::ProgressBar(std::string label, bool enabled) : FLabel(std::move(label)), FEnabled(enabled) {
  Update(0);
}

ProgressBar::~ProgressBar() {
  if (FEnabled && FShown >= 0) std::fputc('\n', stderr);
}

void ProgressBar::Update(double fraction) {
  if (!FEnabled) return;
  // Truncated to tenths of a percent, so 0.4567 shows as 45.6%; calls that stay within the same
  // tenth write nothing.
  const int permille = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000.0);
  if (permille == FShown) return;
  Draw(permille);
}

void ProgressBar::Draw(int permille) {
  FShown = permille;
  const int columns = TerminalColumns();
  // label, " [", bar, "] ", "100.0%"
  const int width = std::max(10, std::min(50, columns - static_cast<int>(FLabel.size()) - 12));
  // With 80 columns and a 14-character label, 80 - 14 - 12 = 54 is capped at 50, so 500 permille
  // fills 25 cells.
  const int filled = permille * width / 1000;
  std::string line = "\r" + FLabel + " [" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(width - filled), '.') + "] ";
  char percent[16];
  // Padding to five characters keeps the line's length constant, so a redraw covers the previous
  // one.
  std::snprintf(percent, sizeof percent, "%5.1f%%", permille / 10.0);
  line += percent;
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

namespace {
// Sizes with one decimal in the unit that keeps them below 1024.
std::string Size(double bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  while (bytes >= 1024.0 && unit < 4) {
    bytes /= 1024.0;
    ++unit;
  }
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  else
    std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  return text;
}

std::string Duration(double seconds) {
  // Rounds to whole seconds; from an hour up the seconds are dropped, so 3725 gives "1 h 2 min".
  const auto s = static_cast<long long>(seconds + 0.5);
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  return std::to_string(s / 3600) + " h " + std::to_string(s / 60 % 60) + " min";
}
}  // namespace

std::string ProgressLine(const std::string& verb, int64_t file, int64_t files, int64_t done, int64_t total,
                         double seconds, int columns) {
  std::string line = verb + " " + std::to_string(file) + " of " + std::to_string(files) +
                     (files == 1 ? " file, " : " files, ") + Size(static_cast<double>(done)) + " of " +
                     Size(static_cast<double>(total));
  if (seconds >= 1.0) {
    const double rate = static_cast<double>(done) / seconds;
    line += ", " + Size(rate) + "/s";
    // 50 MiB of 200 MiB after 10 s is 5 MiB/s, which leaves 30 s.
    if (rate > 0 && done < total) line += ", " + Duration(static_cast<double>(total - done) / rate) + " left";
  }
  // Stays one column short of the edge: a wrapped line could not be overwritten by a carriage
  // return.
  const size_t width = static_cast<size_t>(std::max(1, columns - 1));
  if (line.size() > width) line.resize(width);
  return line;
}

CommandProgress::CommandProgress(std::string verb, int64_t files, int64_t bytes, bool enabled)
    : FVerb(std::move(verb)), FFiles(files), FBytes(bytes), FEnabled(enabled),
      FStart(std::chrono::steady_clock::now()), FLastDraw(FStart) {}

CommandProgress::~CommandProgress() {
  if (!FEnabled || FFile == 0) return;
  Draw(true);
  std::fputc('\n', stderr);
}

void CommandProgress::StartFile() {
  // FileBytes takes the current file's running total, not an increment, so the previous file's
  // total is added up here before it is reset.
  FFinishedBytes += FCurrent;
  FCurrent = 0;
  ++FFile;
  // The first draw is forced, since the 100 ms limit counts from construction and could hide it.
  Draw(FFile == 1);
}

void CommandProgress::FileBytes(int64_t done) {
  FCurrent = done;
  Draw(false);
}

void CommandProgress::Wipe() {
  if (FEnabled && FDrawn > 0) {
    std::fputs(("\r" + std::string(FDrawn, ' ') + "\r").c_str(), stderr);
    std::fflush(stderr);
  }
  FDrawn = 0;
}

void CommandProgress::End() {
  // Must come before disabling, because Wipe erases nothing once FEnabled is false.
  Wipe();
  FEnabled = false;
}

void CommandProgress::Say(const std::string& line) {
  // The progress row is cleared first and standard output flushed before the redraw, so the two
  // streams do not mix on one terminal row.
  Wipe();
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
  Draw(true);
}

void CommandProgress::Draw(bool force) {
  if (!FEnabled) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - FLastDraw < std::chrono::milliseconds(100)) return;
  FLastDraw = now;
  const double seconds = std::chrono::duration<double>(now - FStart).count();
  const std::string line = ProgressLine(FVerb, std::min(FFile, FFiles), FFiles, FFinishedBytes + FCurrent, FBytes,
                                        seconds, TerminalColumns());
  // Spaces wipe what a longer earlier line left on the terminal.
  std::string out = "\r" + line;
  if (line.size() < FDrawn) out += std::string(FDrawn - line.size(), ' ');
  FDrawn = line.size();
  std::fputs(out.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace pictavo::tool
