// POSIX side of UsableProcessors: the affinity mask of sched_getaffinity.
#include <sched.h>

#include <algorithm>
#include <thread>

#include "common/Processors.h"

namespace pictavo {

int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace pictavo
