// The action property dialogs that nbEditAction opens: one modal form per
// action with a field per parameter, prefilled from the host's parameter
// block and written back into it when the author confirms with OK.
//
// Forms (client sizes in pixels): TEditForm1 433 x 150 (the object field
// only), TEditForm2 433 x 175 (one value field), TEditForm5 433 x 270 (four
// value fields on a panel). All share the object field with its "Select an
// Object" button, which asks the host to pick an object (request 8).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace pictavo::dialogs {

// The host-text routines and the host's object picker, handed in so that the
// dialogs do not depend on where the plug-in keeps its host callbacks.
struct HostTextOps {
  // AssignHostText: releases the old text (if any) and stores a copy of value.
  std::function<void(char** text, std::string_view value)> Assign;
  // FreeHostText: releases the text (if any) and sets the pointer to null.
  std::function<void(char** text)> Free;
  // Interface-access request 8 with the host-text pointer at text; true when
  // the text now holds the chosen object name. Empty when the host registered
  // no interface-access callback: the button then does nothing.
  std::function<bool(char** text)> PickObject;
};

// Edits the parameters of action actionId in its dialog, owned by the window
// active at the call. params is the host's array of parameter host-text
// pointers (one per parameter of the action). True after OK, when every field
// has been written back; false after Cancel (params untouched), for an id that
// has no dialog, a null block or missing host-text routines (nothing shown).
// Errors raised by the host-text routines while writing back pass through.
bool EditActionDialog(int32_t actionId, char** params, const HostTextOps& ops);

}  // namespace pictavo::dialogs
