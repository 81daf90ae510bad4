// When a check's findings may be repaired: when there are some and every one
// is what an interrupted command leaves (pages nothing owns, extent bitmaps
// out of step, a replacing add's temporary entries), by the same plan that
// the repair carries out (storage/check/StorageRepair.h). Any other damage
// means the storage is not what the repair relies on, so nothing is changed
// then. Both front ends offer a repair by this rule alone.
#pragma once

#include "storage/check/StorageCheck.h"
#include "storage/check/StorageRepair.h"

namespace pictavo::authoring {

inline bool Repairable(const CheckSummary& found) { return !found.Findings.empty() && PlanRepair(found).Repairable(); }

}  // namespace pictavo::authoring
