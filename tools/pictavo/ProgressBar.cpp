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
  const int permille = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000.0);
  if (permille == FShown) return;
  Draw(permille);
}

void ProgressBar::Draw(int permille) {
  FShown = permille;
  const int columns = TerminalColumns();
  // label, " [", bar, "] ", "100.0%"
  const int width = std::max(10, std::min(50, columns - static_cast<int>(FLabel.size()) - 12));
  const int filled = permille * width / 1000;
  std::string line = "\r" + FLabel + " [" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(width - filled), '.') + "] ";
  char percent[16];
  std::snprintf(percent, sizeof percent, "%5.1f%%", permille / 10.0);
  line += percent;
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace pictavo::tool
