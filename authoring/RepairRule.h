// When a check's findings may be repaired: only when every finding is of
// pages marked used that nothing owns. Any other damage means the storage is
// not what freeing those pages relies on, so nothing is changed then.
#pragma once

#include <cstddef>

namespace pictavo::authoring {

inline bool Repairable(size_t findings, size_t unownedFindings) {
  return findings > 0 && unownedFindings == findings;
}

}  // namespace pictavo::authoring
