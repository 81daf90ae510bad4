// Wiping of key material: the stores go through a volatile pointer so that the
// compiler cannot drop them as dead.
#pragma once

#include <cstddef>
#include <string>

namespace pictavo {

inline void SecureWipe(void* data, size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (size--) *p++ = 0;
}

inline void SecureWipe(std::string& text) {
  if (!text.empty()) SecureWipe(text.data(), text.size());
  text.clear();
}

}  // namespace pictavo
