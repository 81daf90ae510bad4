// Renaming and moving entries within a storage, as both front ends offer it:
// "move SRC... DEST" in the ways file managers know. One source and a
// destination that is no existing folder: the source takes that path (a
// rename, or a move to another folder under a new name). Several sources, or
// a destination that is an existing folder: each source goes into it under
// its own name.
//
// A move rewrites the entry's directory record alone (TSingleFileSystem::
// MoveEntry): the entry keeps its number, so it keeps its place in the
// listings of the folder it stays in, a folder takes everything it holds
// along, and no page of any file is copied. So a move either happened or did
// not, whatever stops it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/Error.h"
#include "storage/filesystem/SingleFileSystem.h"

namespace pictavo::authoring {

enum class MoveProblem {
  NoSource,         // no entry has the source's path (Subject: the source)
  RootSource,       // the root folder cannot be moved
  NoFolder,         // the target's folder does not exist (Subject: that folder)
  NotAFolder,       // the target's folder is a file (Subject: that path)
  NameTaken,        // another entry has the target's name there (Subject: the target)
  IntoItself,       // a folder into itself or its own subtree (Subject: the source; Other: the target)
  BadName,          // the target's name cannot be stored (Subject: the target)
  Refused,          // the engine refused the move (Subject: the source)
};

class MoveFailure : public Exception {
public:
  MoveFailure(MoveProblem what, std::string subject, std::string other = {});
  MoveProblem What;
  std::string Subject;  // a stored path ("\a\b")
  std::string Other;
};

// One move: a stored path to the stored path it is to take.
struct MoveStep {
  std::string Source;
  std::string Target;
};

// What "move sources dest" asks for, step by step, in the order given;
// paths are stored paths (backslash or slash separated; "\" the root). It
// raises a MoveFailure when several sources are given and dest is no
// existing folder (NoFolder or NotAFolder, Subject: dest). Nothing else is
// checked here: each step is checked when it is made.
std::vector<MoveStep> PlanMove(TSingleFileSystem& fs, const std::vector<std::string>& sources,
                               const std::string& dest);

// Moves one entry; raises a MoveFailure, with nothing changed, when the move
// cannot be made, and the engine's error when the directory write fails (the
// entry is then under its old path or its new one, as the disk holds it).
// Moving an entry onto its own path (the same name, or one differing only in
// case) renames it to that spelling; "move a a/" moves a folder into itself.
void MoveEntry(TSingleFileSystem& fs, const MoveStep& step);

}  // namespace pictavo::authoring
