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

// The kind of the common error that a call raises; Other when it raises none.
template <class F>
ErrorKind KindRaised(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Kind();
  }
  return ErrorKind::Other;
}

}  // namespace pictavo::test
