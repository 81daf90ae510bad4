/*
 * Turns counts, times and outcomes into the English lines the manager shows. Thousands and Counted
 * form the numbers, and the summaries build on them, each returning a list with one entry per
 * line. An empty list or string means there is nothing to show.
 */
#include "tools/manager/Feedback.h"

#include <windows.h>

#include <cstdio>

#include "tools/manager/WideText.h"

namespace pictavo::manager {

// A comma goes before a digit when the digits left, itself included, are a multiple of three: in
// 1234567 that is at 6 and 3 left, giving 1,234,567. The sign is put on last, so it does not count
// as a digit.
std::string Thousands(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

// Only exactly 1 takes the singular; 0 gives "0 files".
std::string Counted(int64_t n, const char* one, const char* many) { return Thousands(n) + " " + (n == 1 ? one : many); }

std::string LocalTime(uint64_t fileTime) {
  if (fileTime == 0) return "";
  // FILETIME holds the 64-bit value as two halves, the low one first.
  FILETIME utc{static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32)}, local;
  SYSTEMTIME t;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &t)) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
  return text;
}

std::string ItemsLine(TaskProgress& progress) {
  const int64_t items = progress.Items;
  if (items <= 0) return "";
  // Kept within 1 and the total: before the first item is done it shows "1 of 120", and a count
  // beyond the total shows "120 of 120".
  const int64_t at = std::min<int64_t>(std::max<int64_t>(progress.ItemsDone, 1), items);
  return std::string(progress.ItemWord.load()) + " " + Thousands(at) + " of " + Thousands(items);
}

// No heading for an empty list, so callers can append the result unasked.
std::vector<std::string> ProblemLines(const Problems& problems) {
  std::vector<std::string> lines;
  if (problems.empty()) return lines;
  lines.push_back(Counted(static_cast<int64_t>(problems.size()), "item", "items") + " could not be done:");
  for (const std::string& p : problems) lines.push_back("    " + p);
  return lines;
}

std::vector<std::string> ExtractSummary(const ExtractOutcome& outcome, const std::filesystem::path& folder,
                                        const Problems& problems) {
  std::vector<std::string> lines;
  const int64_t n = outcome.Extracted;
  // The verb follows the count: "No file was", "1 file was", "2 files were".
  lines.push_back((n == 0 ? std::string("No file") : Counted(n, "file", "files")) + (n == 1 || n == 0 ? " was" : " were") +
                  " extracted to " + PathText(folder) + ".");
  if (!outcome.Skipped.empty()) {
    const int64_t k = static_cast<int64_t>(outcome.Skipped.size());
    lines.push_back(Counted(k, "file was", "files were") + " skipped, kept as " + (k == 1 ? "it was" : "they were") +
                    " on disk:");
    for (const std::string& name : outcome.Skipped) lines.push_back("    " + name);
  }
  if (!problems.empty()) {
    lines.push_back(Counted(static_cast<int64_t>(problems.size()), "item", "items") + " could not be extracted:");
    for (const std::string& p : problems) lines.push_back("    " + p);
  }
  // At most one closing line: a cancel given at a question names its file and takes precedence
  // over the general one.
  if (!outcome.StoppedAt.empty())
    lines.push_back("Cancelled at \"" + outcome.StoppedAt + "\": it and the files after it were not extracted.");
  else if (outcome.Cancelled)
    lines.push_back("Cancelled: the files not complete by then were removed, and the rest were not extracted.");
  return lines;
}

std::vector<std::string> AddSummary(bool cancelled, int64_t added, int64_t files, const Problems& problems) {
  std::vector<std::string> lines;
  // Without a cancel only the problem lines remain, so a clean run returns an empty list.
  if (cancelled)
    lines.push_back("Cancelled: " + Counted(added, "file was", "files were") + " added before the cancel (of " +
                    Thousands(files) + "); the file being added then was undone, and the rest were not added.");
  for (const std::string& line : ProblemLines(problems)) lines.push_back(line);
  return lines;
}

}  // namespace pictavo::manager
