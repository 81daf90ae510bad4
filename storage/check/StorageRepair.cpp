#include "storage/check/StorageRepair.h"

#include <algorithm>

#include "common/Error.h"
#include "storage/check/Leftovers.h"
#include "storage/check/UnownedPages.h"
#include "storage/filesystem/FileSystemInternals.h"

namespace pictavo {

RepairPlan PlanRepair(const CheckSummary& found) {
  RepairPlan plan;
  for (const CheckFinding& f : found.Findings) {
    if (f.Temporary) {
      plan.Temporaries.push_back(f.Entry);
      if (f.Kind != TFindingKind::Temporary) ++plan.DamageOfTemporaries;
      continue;
    }
    // Only what an interrupted command leaves is mended; every other kind,
    // pages the files do not hold among them, is damage.
    if (f.Kind != TFindingKind::Unowned && f.Kind != TFindingKind::Extent) ++plan.Damage;
  }
  std::sort(plan.Temporaries.begin(), plan.Temporaries.end());
  plan.Temporaries.erase(std::unique(plan.Temporaries.begin(), plan.Temporaries.end()), plan.Temporaries.end());
  return plan;
}

RepairResult RepairStorage(TSingleFileSystem& fs, const RepairPlan& plan) {
  if (!plan.Repairable())
    throw Exception("TStorageRepair.RepairStorage", "the storage has damage a repair does not mend");
  RepairResult result;
  TDIRManager& dir = FileSystemInternals::Directory(fs);
  for (int32_t n : plan.Temporaries) {
    if (n < 0 || n >= dir.ItemCount()) continue;
    TDIRItem entry = dir.ReadItem(n);
    // Looked at again: the plan was made from the pages as the check read them.
    if (!IsLeftoverTemporary(entry) || dir.OpenCount(n) > 0) continue;
    result.RemovedEntries.emplace_back(entry.Name());
    entry.Deleted = 1;
    entry.FirstMapPageNo = -1;
    entry.Size = 0;
    dir.WriteItem(n, entry);
  }
  result.ExtentsRestored = FileSystemInternals::FreeSpace(fs).RestoreExtentStates();
  const std::vector<int32_t> unowned = FindUnownedPages(fs);
  FreeUnownedPages(fs, unowned);
  result.PagesFreed = static_cast<int64_t>(unowned.size());
  return result;
}

}  // namespace pictavo
