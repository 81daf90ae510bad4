// Wiping of key material: page keys, round keys, password copies and digests
// are overwritten with zeros before their memory is given back, in a way the
// compiler may not drop as a dead store.
#pragma once

#include <cstddef>
#include <string>

namespace pictavo {

void SecureWipe(void* data, size_t size);

// Wipes a text that held key material and leaves it empty.
inline void SecureWipe(std::string& text) {
  if (!text.empty()) SecureWipe(text.data(), text.size());
  text.clear();
}

// Wipes a fixed object when the scope that holds it ends, on every path.
class WipeOnExit {
public:
  WipeOnExit(void* data, size_t size) : FData(data), FSize(size) {}
  ~WipeOnExit() { SecureWipe(FData, FSize); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
  void* FData;
  size_t FSize;
};

}  // namespace pictavo
