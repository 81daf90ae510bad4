// What the manager's extraction does with a file that stands under a
// target's name already: the worker that extracts gathers both files' sizes
// and times and hands them to the window's question (Replace, Skip, Replace
// All, Skip All, Cancel), which authoring's replace rule then follows; and
// what an extraction did, for the summary that ends it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "authoring/Extraction.h"
#include "storage/filesystem/SingleFileSystem.h"

namespace pictavo::manager {

// The two files of one question.
struct ReplaceQuestion {
  std::filesystem::path Target;          // the file on disk
  int64_t StoredSize = -1;               // the stored file's own bytes; -1 unknown (damage)
  uint64_t StoredTime = 0;               // FILETIME, UTC; 0 unknown
  int64_t HostSize = -1;                 // -1 unknown
  std::optional<uint64_t> HostTime;      // FILETIME, UTC
};

// Asked on the worker's thread; the answer comes from wherever the question
// was put (the window's thread).
using AskReplaceFile = std::function<authoring::ReplaceAnswer(const ReplaceQuestion&)>;

struct ExtractOutcome {
  int64_t Extracted = 0;              // files written whole under their names
  std::vector<std::string> Skipped;   // stored paths for the screen: kept as they were on disk
  std::string StoppedAt;              // the file whose question was answered Cancel; empty if none
  bool Cancelled = false;             // the progress window's Cancel
};

// Whether the stored file path (entry e, opened with password) is written
// over target. Asks through ask (when set) for a file standing there; Skip
// records the file in outcome, Cancel raises authoring::ExtractPipeline's
// Stopped after recording where. policy carries Replace All and Skip All on.
bool ExtractReplaces(TSingleFileSystem& fs, const std::string& path, const EntryDetails& e,
                     const std::filesystem::path& target, const std::string& password, authoring::Existing& policy,
                     const AskReplaceFile& ask, ExtractOutcome& outcome);

}  // namespace pictavo::manager
