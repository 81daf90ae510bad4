// Host texts: zero-terminated 8-bit texts in fixed blocks of the Windows global
// heap, the form in which the host and the plug-in hand texts to each other.
// Both routines work on the address of a host-text pointer.
#pragma once

#include <string>
#include <string_view>

namespace pictavo::host {

// Releases the block (if any) and sets the pointer to null.
void FreeHostText(char** text);
// Releases the old block (if any) and puts a copy of value, with its
// terminator, in a new block of length + 1 bytes.
void AssignHostText(char** text, std::string_view value);
// The text of a host-text pointer; null reads as the empty text.
std::string HostTextValue(const char* text);

// Owns one host text for the length of a request to the host.
class HostTextHolder {
public:
  explicit HostTextHolder(std::string_view value) { AssignHostText(&FText, value); }
  HostTextHolder() = default;
  ~HostTextHolder() { FreeHostText(&FText); }
  HostTextHolder(const HostTextHolder&) = delete;
  HostTextHolder& operator=(const HostTextHolder&) = delete;

  char** Address() { return &FText; }
  const char* Get() const { return FText; }

private:
  char* FText = nullptr;
};

}  // namespace pictavo::host
