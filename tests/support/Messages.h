// The message of the common error that a call raises, for tests that check
// messages to the letter; "(nothing raised)" when the call raises none.
#pragma once

#include <string>

#include "common/Error.h"

namespace pictavo::test {

template <class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

}  // namespace pictavo::test
