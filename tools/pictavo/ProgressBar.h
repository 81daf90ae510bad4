// A one-line progress bar on standard error for the long operations (add,
// extract, check). It draws only when enabled: standard error is a terminal
// and --quiet was not given. The stream progress reports arrive as percentages
// of one transfer; the owner turns them into a fraction of the whole job.
#pragma once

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

// Whether bars are drawn at all in this run.
bool ProgressWanted(bool quiet);

}  // namespace pictavo::tool
