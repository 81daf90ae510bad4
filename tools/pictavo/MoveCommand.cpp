// mv: renames and moves files and folders within a storage. The work is the
// authoring library's (authoring/Move.h): one rewritten directory record per
// source, so nothing is copied and an interrupted run leaves each source
// under its old path or its new one. This unit parses, words and reports.
#include <iostream>
#include <string>
#include <vector>

#include "authoring/Move.h"
#include "tools/pictavo/Commands.h"
#include "tools/pictavo/Messages.h"
#include "tools/pictavo/StorageSession.h"

namespace pictavo::tool {

namespace {
using authoring::MoveFailure;
using authoring::MoveProblem;

std::string Worded(const MoveFailure& f) {
  const std::string subject = ShownName(f.Subject);
  switch (f.What) {
    case MoveProblem::NoSource:
      return subject + (HasWildcard(f.Subject) ? ": matches nothing in the storage" : ": no such file or folder in the storage");
    case MoveProblem::RootSource: return "the root folder cannot be moved";
    case MoveProblem::NoFolder: return subject + ": no such folder in the storage";
    case MoveProblem::NotAFolder: return subject + ": is not a folder";
    case MoveProblem::NameTaken: return subject + ": already exists in the storage";
    case MoveProblem::IntoItself: return subject + ": cannot move a folder into itself (" + ShownName(f.Other) + ")";
    case MoveProblem::BadName: return "invalid stored name " + QuotedName(subject);
    case MoveProblem::Refused: return subject + ": cannot be moved";
  }
  return f.Message();
}
}  // namespace

int RunMove(const MoveOptions& o, const CommonOptions& common) {
  if (o.Names.size() < 2) throw UsageError("mv needs what to move and where it goes");
  const std::string dest = o.Names.back();
  // The destination's names are checked as a new entry's are (none empty,
  // "." or "..", none too long); the root stays the root.
  if (!IsRootPath(dest)) NewEntryPath(dest);
  auto fs = OpenStorage(o.Storage, true);
  const std::vector<std::string> sources =
      ExpandNames(*fs, std::vector<std::string>(o.Names.begin(), o.Names.end() - 1));
  std::vector<authoring::MoveStep> steps;
  try {
    steps = authoring::PlanMove(*fs, sources, dest);
  } catch (const MoveFailure& f) {
    throw WordedError(Worded(f));
  }
  // A source that cannot move is named and the others go on; a directory
  // write that fails ends the command (the entry is then where the disk
  // says).
  int status = 0;
  for (const authoring::MoveStep& step : steps) {
    try {
      authoring::MoveEntry(*fs, step);
      if (common.Verbose)
        std::cout << "moved " << Escaped(ShownName(step.Source), false) << " to "
                  << Escaped(ShownName(step.Target), false) << '\n';
    } catch (const MoveFailure& f) {
      std::cerr << "pictavo: " << Worded(f) << '\n';
      status = 1;
    }
  }
  SaveWritten(*fs);
  return status;
}

}  // namespace pictavo::tool
