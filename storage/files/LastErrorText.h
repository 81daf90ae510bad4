// The reason of this thread's last failed file call, as OsLastError gives it.
// Kept in a fixed buffer rather than a std::string: an object with a
// destructor in thread-local storage is destroyed after that storage is freed
// when a thread of a MinGW build ends.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

namespace pictavo::platform {

inline char* LastErrorBuffer() {
  thread_local char text[256];
  return text;
}

inline bool& LastErrorInUse() {
  thread_local bool inUse = false;
  return inUse;
}

// inUse: another opener holds the file (the reason then says so in words).
inline void NoteErrorText(const std::string& reason, bool inUse = false) {
  char* text = LastErrorBuffer();
  const size_t n = std::min(reason.size(), size_t{255});
  std::memcpy(text, reason.data(), n);
  text[n] = '\0';
  LastErrorInUse() = inUse;
}

inline std::string NotedErrorText() { return LastErrorBuffer(); }

}  // namespace pictavo::platform
