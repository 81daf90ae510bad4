// POSIX side of the system's environment: time/localtime_r for the clock,
// getrandom for random bytes.
#include <sys/random.h>

#include <cerrno>
#include <ctime>

#include "common/Error.h"
#include "storage/files/Env.h"

namespace pictavo {

namespace {
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kUnixEpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01
}  // namespace

// The current time rounded down to an even second of the local clock. The
// local fields only say whether the local second is odd: going back through
// mktime would give `now` less that second again, and mktime looks at the
// time zone file on every call (several times for each file a command adds).
uint64_t Env::NowFileTime() {
  const time_t now = time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int64_t even = static_cast<int64_t>(now) - (local.tm_sec & 1);
  return static_cast<uint64_t>((even + kUnixEpochSeconds) * kTicksPerSecond);
}

void Env::RandomBytes(void* buffer, size_t count) {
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

}  // namespace pictavo
