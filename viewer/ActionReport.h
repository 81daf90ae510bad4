// The result protocol shared by the actions that name an attached viewer:
// clear the object's result variable, find its viewer, do the work, report
// "000 Ok"; every raised error ends as its message in the result variable.
#pragma once

#include <string>

#include "host/ActionCall.h"
#include "viewer/AttachedViewers.h"

namespace pictavo::viewer {

inline std::string NoControlMessage(const std::string& objectName) {
  return "There is no control attached to an object named " + objectName + ".";
}

// work(viewer, resultVariable) returns false after writing its own failure.
template <class Work>
bool ViewerAction(const host::ActionParams& params, Work&& work) {
  const std::string object = params[0];
  const std::string result = host::ResultVariable(object);
  return host::Guarded(result, [&] {
    host::ClearVariable(result);
    TPictavoH* viewer = ViewerOf(object);
    if (viewer == nullptr) {
      host::SetVariable(result, NoControlMessage(object));
      return false;
    }
    if (!work(*viewer, result)) return false;
    host::SetVariable(result, "000 Ok");
    return true;
  });
}

}  // namespace pictavo::viewer
