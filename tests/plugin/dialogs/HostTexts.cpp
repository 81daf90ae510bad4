/*
 * Stands in for the host's text storage: each text is its own global-heap block, and the log
 * tracks the blocks that Assign has made.
 */
#include "tests/plugin/dialogs/HostTexts.h"

#include <cstring>

namespace pictavo::testing {

char* NewHostText(std::string_view value) {
  auto* block = static_cast<char*>(GlobalAlloc(GMEM_FIXED, value.size() + 1));
  std::memcpy(block, value.data(), value.size());
  block[value.size()] = '\0';
  return block;
}

dialogs::HostTextOps HostTextLog::Ops(std::function<bool(char**)> pickObject) {
  dialogs::HostTextOps ops;
  // The routines hold a pointer to this log, so it has to outlive every copy of them.
  ops.Assign = [this](char** text, std::string_view value) {
    ++Assigned;
    if (*text) {
      // Has no effect for a block that Assign did not make, such as a ParamBlock's first texts.
      Live.erase(*text);
      GlobalFree(*text);
    }
    *text = NewHostText(value);
    Live.insert(*text);
  };
  ops.Free = [this](char** text) {
    ++Freed;
    if (*text) {
      Live.erase(*text);
      GlobalFree(*text);
    }
    *text = nullptr;
  };
  ops.PickObject = std::move(pickObject);
  return ops;
}

ParamBlock::ParamBlock(const std::vector<std::optional<std::string>>& values) {
  for (const auto& v : values) FPointers.push_back(v ? NewHostText(*v) : nullptr);
}

ParamBlock::~ParamBlock() {
  for (char* p : FPointers)
    if (p) GlobalFree(p);
}

}  // namespace pictavo::testing
