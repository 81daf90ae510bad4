// The manager's words for counts and outcomes: a number with its noun in the
// right number ("1 file", "2 files"), digits grouped by thousands, and the
// summaries that end an extraction, a cancelled add and an operation that
// could not do everything. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/manager/ExtractQuestion.h"
#include "tools/manager/StorageTasks.h"

namespace pictavo::manager {

// "1,234"
std::string Thousands(int64_t n);
// "1 file", "2 files", "1,000 files"
std::string Counted(int64_t n, const char* one, const char* many);
// A FILETIME (UTC) in local time, "2024-06-01 14:05"; "" when it cannot be shown.
std::string LocalTime(uint64_t fileTime);

// The progress window's "n of N" ("File 3 of 120"); "" before the count is known.
std::string ItemsLine(TaskProgress& progress);

// What an extraction into folder did: the first line says how many files
// went where; then what was kept, what failed and where it stopped.
std::vector<std::string> ExtractSummary(const ExtractOutcome& outcome, const std::filesystem::path& folder,
                                        const Problems& problems);

// The lines after an add: none when it ran to its end without a problem;
// after a cancel, first what was added before it; then what failed.
std::vector<std::string> AddSummary(bool cancelled, int64_t added, int64_t files, const Problems& problems);

// The lines for an operation that could not do everything: a heading with
// the count, then one line per problem.
std::vector<std::string> ProblemLines(const Problems& problems);

}  // namespace pictavo::manager
