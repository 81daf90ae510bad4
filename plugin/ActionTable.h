// The action table the plug-in registers with the host, in registration
// order; each action row carries the routine that runs it. A group header has
// id 0, no parameters, the kinds array {0} and no routine.
// Parameter kinds: 1 a text, 6 the name of a host variable.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/ActionCall.h"

namespace pictavo::plugin {

struct ActionRow {
  int32_t Id;
  const char* Name;
  const char* Hint;
  std::vector<uint8_t> Kinds;  // one per parameter; {0} for a group header
  int32_t Count;
  bool (*Handler)(const host::ActionParams&) = nullptr;
};

std::span<const ActionRow> ActionTable();

// The routine of the action with that id; null for none (and for id 0).
bool (*ActionHandler(int32_t id))(const host::ActionParams&);

// Calls HostAddAction once per row, in table order.
void RegisterActions();

}  // namespace pictavo::plugin
