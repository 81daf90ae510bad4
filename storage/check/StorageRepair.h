// check --repair: finishing what an interrupted command left, and nothing
// else. What a kill or a failed write in the middle of add, rm, mkdir, a
// replacement or a repair can leave (the orders of their writes are
// described where they are made):
// - pages marked used that nothing owns (UnownedPages.h);
// - extents whose GAM and SGAM state disagree with their pages' PFS bits: the
//   free-space manager writes the extent bitmaps before the page bitmap, so
//   a stop between them leaves either order of disagreement;
// - a replacing add's temporary entry (Leftovers.h), its page map possibly
//   running past the pages its size covers (a large add killed while its map
//   grew).
// Any other finding is damage that a repair cannot undo without guessing:
// then it changes nothing.
//
// The repair's steps, each safe to stop after any write and to run again:
// 1. the temporary entries are marked deleted (one directory page write
//    each; their pages become unowned, their maps are never walked);
// 2. extent states are set in step with the PFS bitmap, which they never
//    change (TFreeSpaceManager::RestoreExtentStates);
// 3. the pages nothing owns are freed (FreeUnownedPages, which looks again
//    and refuses when an owned page is marked free).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/check/StorageCheck.h"

namespace pictavo {

class TSingleFileSystem;

struct RepairPlan {
  std::vector<int32_t> Temporaries;  // entries to drop, ascending
  size_t Damage = 0;                 // findings a repair does not mend
  size_t DamageOfTemporaries = 0;    // of the mended: problems of the temporary entries themselves
  bool Repairable() const { return Damage == 0; }
};

RepairPlan PlanRepair(const CheckSummary& found);

struct RepairResult {
  std::vector<std::string> RemovedEntries;  // names of the temporary entries dropped
  int32_t ExtentsRestored = 0;
  int64_t PagesFreed = 0;
};

// Carries out a repairable plan on a storage opened for writing; raises as
// the engine does when a write fails (running it again finishes the work).
RepairResult RepairStorage(TSingleFileSystem& fs, const RepairPlan& plan);

}  // namespace pictavo
