// Host texts as the test host keeps them: fixed global-heap blocks, with the
// routines the dialogs receive and a parameter block made of such texts.
#pragma once

#include <windows.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/dialogs/ActionDialogs.h"

namespace pictavo::testing {

char* NewHostText(std::string_view value);

// The host-text routines, counting their calls and the blocks they keep alive.
class HostTextLog {
public:
  dialogs::HostTextOps Ops(std::function<bool(char**)> pickObject = nullptr);
  int Assigned = 0;
  int Freed = 0;
  std::set<char*> Live;  // blocks made by Assign and not yet released
};

// The host's parameter block: one host-text pointer per parameter (nullopt
// gives a null pointer). Frees what it holds at the end.
class ParamBlock {
public:
  explicit ParamBlock(const std::vector<std::optional<std::string>>& values);
  ~ParamBlock();
  ParamBlock(const ParamBlock&) = delete;
  ParamBlock& operator=(const ParamBlock&) = delete;
  char** Get() { return FPointers.data(); }
  const std::vector<char*>& Pointers() const { return FPointers; }
  std::string Text(size_t i) const { return FPointers[i] ? FPointers[i] : "<null>"; }

private:
  std::vector<char*> FPointers;
};

}  // namespace pictavo::testing
