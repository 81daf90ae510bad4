// The nine exports through which the host drives the plug-in. Each export is
// an entry of the host's convention (HostAbi.h) that forwards to a cdecl
// implementation here; none of them lets an error reach the host.
#include <cstdint>

#include "plugin/dialogs/ActionDialogs.h"
#include "plugin/ActionTable.h"
#include "host/ActionCall.h"
#include "host/HostAbi.h"
#include "host/HostCallbacks.h"
#include "host/HostText.h"
#include "viewer/Actions.h"
#include "viewer/AttachedViewers.h"
#include "ui/AboutDialog.h"

namespace {

using pictavo::host::ActionParams;
using pictavo::host::HostWord;
using pictavo::host::RegisterProc;
using pictavo::host::Slots;

constexpr char kTitle[] = "Pictavo [1.01]";
constexpr char kPublisher[] = "Pictavo image viewer plug-in, by the Pictavo developers";
constexpr char kHint[] = "Pictavo Plugin.";
constexpr int32_t kReleaseViewers = 2;

RegisterProc AsProc(HostWord value) { return reinterpret_cast<RegisterProc>(value); }

bool Dispatch(int32_t id, const ActionParams& params) {
  const auto handler = pictavo::plugin::ActionHandler(id);
  return handler != nullptr && handler(params);
}

}  // namespace

extern "C" {

void pictavo_InitPlugIn(HostWord window, char** title, char** publisher, char** hint) {
  try {
    Slots().Window = window;
    pictavo::host::AssignHostText(title, kTitle);
    pictavo::host::AssignHostText(publisher, kPublisher);
    pictavo::host::AssignHostText(hint, kHint);
  } catch (...) {
  }
}

void pictavo_RegisterPlugIn(HostWord addAction, HostWord second, HostWord getVariable, HostWord setVariable) {
  try {
    Slots().AddAction = AsProc(addAction);
    Slots().Second = second;
    Slots().GetVariable = AsProc(getVariable);
    Slots().SetVariable = AsProc(setVariable);
    pictavo::plugin::RegisterActions();
  } catch (...) {
  }
}

void pictavo_RegisterInterfaceAccess(HostWord interfaceAccess) { Slots().InterfaceAccess = AsProc(interfaceAccess); }
void pictavo_RegisterScriptProcessor(HostWord value) { Slots().ScriptProcessor = value; }
void pictavo_RegisterStreamAccess(HostWord value) { Slots().StreamAccess = value; }

// Every action writes its outcome through HostSetVariable; until the host has
// delivered it, no action runs.
bool pictavo_ExecAction(int32_t id, const char* const* params) {
  if (!pictavo::host::CanSetVariables()) return false;
  try {
    return Dispatch(id, ActionParams(params));
  } catch (...) {
    return false;
  }
}

// The property dialog of an action edits its parameter texts in place, through
// the host-text routines; "Select an Object" asks the host (request 8) when it
// gave the interface-access callback.
bool pictavo_EditAction(int32_t id, char** params) {
  try {
    pictavo::dialogs::HostTextOps ops;
    ops.Assign = [](char** text, std::string_view value) { pictavo::host::AssignHostText(text, value); };
    ops.Free = [](char** text) { pictavo::host::FreeHostText(text); };
    if (pictavo::host::HasInterfaceAccess())
      ops.PickObject = [](char** text) { return pictavo::host::InterfaceAccess(pictavo::host::iaPickObject, text); };
    return pictavo::dialogs::EditActionDialog(id, params, ops);
  } catch (...) {
    return false;
  }
}

void pictavo_Message(int32_t code) {
  if (code != kReleaseViewers) return;
  try {
    pictavo::viewer::ReleaseAll();
  } catch (...) {
  }
}

void pictavo_About() {
  try {
    pictavo::dialogs::ShowAboutDialog();
  } catch (...) {
  }
}

}  // extern "C"

PICTAVO_REGISTER_ENTRY(nbInitPlugIn, pictavo_InitPlugIn, 3, 1);
PICTAVO_REGISTER_ENTRY(nbRegisterPlugIn, pictavo_RegisterPlugIn, 3, 1);
PICTAVO_REGISTER_ENTRY(nbRegisterInterfaceAccess, pictavo_RegisterInterfaceAccess, 1, 0);
PICTAVO_REGISTER_ENTRY(nbRegisterScriptProcessor, pictavo_RegisterScriptProcessor, 1, 0);
PICTAVO_REGISTER_ENTRY(nbRegisterStreamAccess, pictavo_RegisterStreamAccess, 1, 0);
PICTAVO_REGISTER_ENTRY(nbExecAction, pictavo_ExecAction, 2, 0);
PICTAVO_REGISTER_ENTRY(nbEditAction, pictavo_EditAction, 2, 0);
PICTAVO_REGISTER_ENTRY(nbMessage, pictavo_Message, 1, 0);
PICTAVO_REGISTER_ENTRY(nbAbout, pictavo_About, 0, 0);
