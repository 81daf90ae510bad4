/*
 * Fills a buffer from the Windows system generator, in as many calls as its size needs.
 */
#include <windows.h>
#include <bcrypt.h>

#include <cstdint>

#include "common/Error.h"
#include "storage/engine/crypto/OsRandom.h"

namespace pictavo::platform {

void OsRandomBytes(void* buffer, size_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    // ULONG holds 32 bits, size_t may hold 64: 0x10000001 bytes take two calls, the second for one
    // byte.
    ULONG chunk = count > 0x10000000u ? 0x10000000u : static_cast<ULONG>(count);
    NTSTATUS status = BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) throw Exception("RandomBytes - The system's random generator failed.");
    p += chunk;
    count -= chunk;
  }
}

}  // namespace pictavo::platform
