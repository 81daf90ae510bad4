// Leftovers of an interrupted replacing add. The tool writes a new version
// under a temporary name in the target's folder, `~pictavo-new-N.tmp` (N a
// decimal number), and moves it into the target's entry only when it is
// whole (TSingleFileSystem::ReplaceFile). A live entry of that form is
// therefore what a killed or failed add left: it holds the new version that
// never took the name, or the old version that had just left it; the name
// itself holds the other one. Removing it loses nothing a command completed.
//
// Ours: a file entry (not a folder, not marked NoOpen) with exactly that
// name. Unambiguous, for removal by a writing run outside check --repair:
// ours, and its page map starts on a page no other live entry's does, so
// that freeing its pages takes nothing from another entry. Check --repair
// drops the entry without walking its map and frees what nothing owns after.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/engine/directory/TDIRItem.h"

namespace pictavo {

class TSingleFileSystem;

bool IsTemporaryEntryName(std::string_view name);
// A live entry that is ours by the rule above.
bool IsLeftoverTemporary(const TDIRItem& entry);

struct LeftoverReport {
  std::vector<std::string> Removed;  // paths of the temporary entries removed
  std::vector<std::string> Kept;     // paths of those not removed, with the reason
};

// Removes the leftover temporary entries that are ours and unambiguous (not
// open, map not shared) through DeleteFile; names the others. A failed
// removal is named too; nothing raises but a directory that cannot be read.
LeftoverReport RemoveLeftoverTemporaries(TSingleFileSystem& fs);

}  // namespace pictavo
