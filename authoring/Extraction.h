// What both front ends decide before a stored file is written out: which
// host files are the storage's own (never written, never stored in
// themselves), and whether a file already standing under a target's name
// is replaced, kept, or asked about.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "storage/filesystem/SingleFileSystem.h"

namespace pictavo::authoring {

// The open storage's own files (all its parts) by FileKey, with whether
// each is the first.
using OwnFiles = std::map<std::string, bool>;
OwnFiles StorageFiles(TSingleFileSystem& fs, const std::string& store);
// Whether a host path is one of them (a link as itself when followLink is
// false); first tells which.
bool IsOwnFile(const OwnFiles& own, const std::filesystem::path& path, bool followLink, bool* first = nullptr);
// Raises TargetIsStorage or TargetIsPart when target is one of them.
void CheckExtractTarget(const OwnFiles& own, const std::filesystem::path& target);

// What becomes of a file that stands under a target's name already.
enum class Existing { Replace, Keep, Ask };
// An answer to the question: this one, not this one, this and all after,
// none from this one on, stop.
enum class ReplaceAnswer { Replace, Keep, ReplaceAll, KeepAll, Quit };
using AskReplace = std::function<ReplaceAnswer(const std::filesystem::path& target)>;

// Whether the file at target, when there is one (a folder counts as none),
// is to be replaced; Ask asks, and ReplaceAll turns policy into Replace,
// KeepAll into Keep. Quit comes back as quit set and false.
bool Replaces(const std::filesystem::path& target, Existing& policy, const AskReplace& ask, bool& quit);

}  // namespace pictavo::authoring
