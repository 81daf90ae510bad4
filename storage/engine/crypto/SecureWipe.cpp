#include "storage/engine/crypto/SecureWipe.h"

#include <cstring>

namespace pictavo {

void SecureWipe(void* data, size_t size) {
  if (data == nullptr || size == 0) return;
  std::memset(data, 0, size);
  // The empty statement claims to read the memory, so the zeros must be stored.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

}  // namespace pictavo
