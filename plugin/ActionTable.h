// The action table the plug-in registers with the host, in registration
// order. A group header has id 0, no parameters and the kinds array {0}.
// Parameter kinds: 1 a text, 6 the name of a host variable.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pictavo::plugin {

struct ActionRow {
  int32_t Id;
  const char* Name;
  const char* Hint;
  std::vector<uint8_t> Kinds;  // one per parameter; {0} for a group header
  int32_t Count;
};

std::span<const ActionRow> ActionTable();

// Calls HostAddAction once per row, in table order.
void RegisterActions();

}  // namespace pictavo::plugin
