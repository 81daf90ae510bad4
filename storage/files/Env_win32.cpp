// Win32 side of the system's environment: the system's local time and time
// conversions for the clock, BCryptGenRandom (the system-preferred generator)
// for random bytes.
#include <windows.h>
#include <bcrypt.h>

#include "common/Error.h"
#include "storage/files/Env.h"

namespace pictavo {

uint64_t Env::NowFileTime() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  st.wSecond = static_cast<WORD>(st.wSecond & ~1);
  st.wMilliseconds = 0;
  FILETIME local, utc;
  SystemTimeToFileTime(&st, &local);
  LocalFileTimeToFileTime(&local, &utc);
  return (static_cast<uint64_t>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
}

void Env::RandomBytes(void* buffer, size_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    ULONG chunk = count > 0x10000000u ? 0x10000000u : static_cast<ULONG>(count);
    NTSTATUS status = BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) throw Exception("RandomBytes - The system's random generator failed.");
    p += chunk;
    count -= chunk;
  }
}

}  // namespace pictavo
