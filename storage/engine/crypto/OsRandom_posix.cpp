#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "common/Error.h"
#include "storage/engine/crypto/OsRandom.h"

namespace pictavo::platform {

void OsRandomBytes(void* buffer, size_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    // Large requests may come back short, and a signal may interrupt one.
    ssize_t got = getrandom(p, count, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Exception("RandomBytes - The system's random generator failed.");
    }
    p += got;
    count -= static_cast<size_t>(got);
  }
}

}  // namespace pictavo::platform
