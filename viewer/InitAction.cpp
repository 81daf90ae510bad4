// Init: attaches a viewer to a host object's window.
#include <cstdint>
#include <cstdlib>

#include "common/Error.h"
#include "viewer/Actions.h"
#include "viewer/AttachedViewers.h"

namespace pictavo::viewer {

namespace {

// The host passes the check when it leaves a text in the pointer.
bool HostCheckPassed() {
  host::HostTextHolder text;
  host::InterfaceAccess(host::iaHostCheck, text.Address());
  return text.Get() != nullptr;
}

// A decimal 32-bit number with an optional sign; anything else is the
// conversion error.
int32_t DecimalToInt(const std::string& text) {
  const size_t digits = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  const bool plain = digits < text.size() && text.size() - digits <= 10 &&
                     text.find_first_not_of("0123456789", digits) == std::string::npos;
  const long long value = plain ? std::strtoll(text.c_str(), nullptr, 10) : 0;
  if (!plain || value < INT32_MIN || value > INT32_MAX)
    throw Exception("'" + text + "' is not a valid integer value");
  return static_cast<int32_t>(value);
}

int32_t ObjectWindow(const std::string& objectName) {
  host::HostTextHolder text(objectName);
  host::InterfaceAccess(host::iaObjectWindow, text.Address());
  return DecimalToInt(host::HostTextValue(text.Get()));
}

// An earlier viewer of that name goes; its variable (if named) is emptied.
void DetachEarlier(const std::string& objectName) {
  const int index = FindViewer(objectName);
  if (index < 0) return;
  const std::string variable = (*AttachedViewers())[index]->VariableName;
  if (!variable.empty()) host::SetVariable(variable, "");
  DetachViewer(index);
}

}  // namespace

bool InitAction(const host::ActionParams& params) {
  const std::string object = params[0];
  const std::string variable = params[1];
  return host::Guarded(host::kLastErrorVariable, [&] {
    if (!HostCheckPassed()) {
      host::SetVariable(host::kLastErrorVariable, "This function requires NeoBook 4.0.9 or higher.");
      return false;
    }
    DetachEarlier(object);
    const int32_t window = ObjectWindow(object);
    if (window == 0) {
      host::SetVariable(host::kLastErrorVariable, "An object named " + object + " does not exist.");
      return false;
    }
    HWND parent = reinterpret_cast<HWND>(static_cast<intptr_t>(window));
    auto viewer = std::make_unique<TPictavoH>(parent, object, variable);
    ShowWindow(viewer->Handle(), SW_SHOWNA);
    viewer->FillParent();
    AttachViewer(std::move(viewer));
    return true;
  });
}

}  // namespace pictavo::viewer
