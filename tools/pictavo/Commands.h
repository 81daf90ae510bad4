// The tool's commands. Each opens the storage it needs, does its work and
// releases everything before it returns. A failure is raised as the common
// error (exit status 1 with its message); the commands that report several
// problems (rm, check, extract) print them themselves and return the exit
// status.
#pragma once

#include "tools/pictavo/Options.h"

namespace pictavo::tool {

void RunCreate(const CreateOptions& options);
int RunAdd(const AddOptions& options, const CommonOptions& common);
void RunMkdir(const MkdirOptions& options);
int RunRemove(const RemoveOptions& options, const CommonOptions& common);
void RunList(const ListOptions& options);
int RunCat(const CatOptions& options);
int RunExtract(const ExtractOptions& options, const CommonOptions& common);
void RunInfo(const StorageOptions& options);
int RunCheck(const CheckOptions& options, const CommonOptions& common);
int RunCompact(const StorageOptions& options, const CommonOptions& common);
int RunMove(const MoveOptions& options, const CommonOptions& common);
int RunPasswd(const PasswdOptions& options, const CommonOptions& common);

// A path for a new entry: components separated by "\" behind a leading "\",
// with no empty, "." or ".." component and no name longer than the directory
// holds. Raises a UsageError otherwise.
std::string NewEntryPath(const std::string& path);

}  // namespace pictavo::tool
