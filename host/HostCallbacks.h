// The process-wide slots that hold what the host hands over through the
// registration exports, and the plug-in's way of calling back: registering
// action rows, writing result variables and the interface-access requests.
// Every slot is empty until the host fills it; nothing here calls through an
// empty slot.
#pragma once

#include <cstdint>
#include <string>

#include "host/HostAbi.h"

namespace pictavo::host {

struct HostSlots {
  HostWord Window = 0;           // given to nbInitPlugIn; kept, never used
  RegisterProc AddAction = nullptr;
  HostWord Second = 0;           // nbRegisterPlugIn's second value; kept, never used
  RegisterProc GetVariable = nullptr;  // kept; no operation calls it
  RegisterProc SetVariable = nullptr;
  RegisterProc InterfaceAccess = nullptr;
  HostWord ScriptProcessor = 0;  // kept, never used
  HostWord StreamAccess = 0;     // kept, never used
};

HostSlots& Slots();

// Interface-access request codes.
enum : int32_t {
  iaHostCheck = 6,
  iaObjectWindow = 7,
  iaPickObject = 8,
};

// HostAddAction: kinds is passed as an open array (address, last index).
void AddAction(int32_t id, const char* name, const char* hint, const uint8_t* kinds, int32_t kindsHigh,
               int32_t count);

bool CanSetVariables();
// Writes value into the host variable name (both texts stay ours).
void SetVariable(const std::string& name, const std::string& value);
// Clears the host variable (a null value).
void ClearVariable(const std::string& name);

bool HasInterfaceAccess();
// Sends a request with the host-text pointer at text; false without a callback.
bool InterfaceAccess(int32_t code, char** text);

}  // namespace pictavo::host
