// One action call as the host makes it: the parameter block (an array of text
// pointers in the order of the action table) and the error boundary at which
// every raised error becomes a result text.
#pragma once

#include <exception>
#include <string>

#include "host/HostCallbacks.h"
#include "host/HostText.h"

namespace pictavo::host {

class ActionParams {
public:
  explicit ActionParams(const char* const* block) : FBlock(block) {}
  // Parameter index (0-based) as a string of ours; null reads as empty. Only
  // the parameters an action uses are ever read.
  std::string operator[](int index) const {
    return FBlock == nullptr ? std::string() : HostTextValue(FBlock[index]);
  }

private:
  const char* const* FBlock;
};

// The result variable of an object: "[" + object name + ".PictavoLastError]".
inline std::string ResultVariable(const std::string& objectName) { return "[" + objectName + ".PictavoLastError]"; }
inline const std::string kLastErrorVariable = "[LastError]";

// Runs work(); any error it raises has its message written into variable and
// makes the result false. Nothing passes the boundary towards the host.
template <class Work>
bool Guarded(const std::string& variable, Work&& work) noexcept {
  try {
    try {
      return work();
    } catch (const std::exception& e) {
      SetVariable(variable, e.what());
    } catch (...) {
      SetVariable(variable, "Unknown error.");
    }
  } catch (...) {
    // Writing the message failed as well; the host still gets false.
  }
  return false;
}

}  // namespace pictavo::host
