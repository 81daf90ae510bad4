// The host the harness plays: its variables, its scripted answers to the
// interface-access requests, the Rectangle object windows of its one page,
// and the callbacks it hands to the plug-in (entries of the host's
// convention, HostAbi.h). Every call the plug-in makes back is printed.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/HostAbi.h"

namespace pictavo::harness {

struct RectangleObject {
  std::string Name;
  HWND Window = nullptr;
};

struct HostState {
  std::map<std::string, std::string> Variables;
  bool HostCheckPasses = true;
  std::optional<std::string> PickAnswer;              // request 8; none answers false
  std::map<std::string, std::string> HandleOverrides;  // request 7 answers by object name
  std::vector<RectangleObject> Objects;
  HWND MainWindow = nullptr;
};

HostState& Host();

// The object window of that name (letters compared without case), or null.
HWND FindObject(const std::string& name);

// A text as the harness prints it: in double quotes with C escapes.
std::string Printable(const char* text);

// The callbacks of the host's convention, for nbRegisterPlugIn and
// nbRegisterInterfaceAccess.
host::RegisterProc AddActionEntry();
host::RegisterProc GetVariableEntry();
host::RegisterProc SetVariableEntry();
host::RegisterProc InterfaceAccessEntry();

}  // namespace pictavo::harness
