// Win32 side of UsableProcessors: the process's affinity mask.
#include <windows.h>

#include <algorithm>
#include <thread>

#include "common/Processors.h"

namespace pictavo {

int UsableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  int count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    for (; process != 0; process &= process - 1) ++count;
  }
  if (count > 0) return count;
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace pictavo
