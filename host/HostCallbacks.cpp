/*
 * Calls back into the host through addresses kept in one process-wide slot record. Each wrapper
 * tests its slot first and then goes through RegisterCall, so a callback that was not delivered
 * turns the call into a no-op or false.
 */
#include "host/HostCallbacks.h"

namespace pictavo::host {

HostSlots& Slots() {
  static HostSlots slots;
  return slots;
}

void AddAction(int32_t id, const char* name, const char* hint, const uint8_t* kinds, int32_t kindsHigh,
               int32_t count) {
  if (Slots().AddAction == nullptr) return;
  RegisterCall(Slots().AddAction, nullptr, id, name, hint, kinds, kindsHigh, count);
}

bool CanSetVariables() { return Slots().SetVariable != nullptr; }

void SetVariable(const std::string& name, const std::string& value) {
  if (!CanSetVariables()) return;
  RegisterCall(Slots().SetVariable, nullptr, name.c_str(), value.c_str());
}

void ClearVariable(const std::string& name) {
  if (!CanSetVariables()) return;
  // A null pointer, not "", marks the clear. The cast is needed because AsHostWord takes its
  // pointer branch only for real pointer types, which a bare nullptr is not.
  RegisterCall(Slots().SetVariable, nullptr, name.c_str(), static_cast<const char*>(nullptr));
}

bool HasInterfaceAccess() { return Slots().InterfaceAccess != nullptr; }

bool InterfaceAccess(int32_t code, char** text) {
  if (!HasInterfaceAccess()) return false;
  return AsTruth(RegisterCall(Slots().InterfaceAccess, nullptr, code, text));
}

}  // namespace pictavo::host
