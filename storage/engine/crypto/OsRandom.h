// The operating system's cryptographic random generator, one source file per
// platform: getrandom on Linux, BCryptGenRandom (system-preferred generator)
// on Windows. Raises the common error when the system cannot deliver.
#pragma once

#include <cstddef>

namespace pictavo::platform {

void OsRandomBytes(void* buffer, size_t count);

}  // namespace pictavo::platform
