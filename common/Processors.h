// The processors this process may run on, which the engine's streams and
// the authoring threads size their helpers by; one source per platform
// (Processors_posix.cpp, Processors_win32.cpp).
#pragma once

namespace pictavo {

// The processors this process may run on (its affinity: a `taskset`, a
// container's processor set, a job object), at least 1. Helper threads are
// sized by it: more threads than processors only take turns, each evicting
// the other's working set from the caches.
int UsableProcessors();

}  // namespace pictavo
