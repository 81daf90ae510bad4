/*
 * Holds the fixed list of actions and serves it in two ways: RegisterActions announces the rows to
 * the host, and ActionHandler later finds the routine for an id the host sends back. Both read the
 * same table, so an id cannot be registered with one routine and run with another.
 */
#include "plugin/ActionTable.h"

#include "host/HostCallbacks.h"
#include "viewer/Actions.h"

namespace pictavo::plugin {

std::span<const ActionRow> ActionTable() {
  // Built once on the first call and kept until the process ends, so spans and Kinds pointers
  // taken from it stay valid.
  static const std::vector<ActionRow> table = {
      {0, "Initialization", "Initialization Functions", {0}, 0},
      {1, "PictavoInit",
       "Attach a Pictavo to an existing NeoBook Rectangle object. Parameters: Rectangle, Variable to receive "
       "onchange event",
       {1, 6}, 2, viewer::InitAction},
      {0, "Methods", "Methods", {0}, 0},
      {3, "PictavoLoad", "Load an image from stream", {1, 1, 1, 1, 1}, 5, viewer::LoadAction},
      {5, "PictavoGetFileList", "Get a list of all files inside the stream", {1, 1, 1, 1, 1}, 5, viewer::GetFileListAction},
      {10, "PictavoClear", "ClearImage", {1}, 1, viewer::ClearAction},
      {0, "Properties", "Properties", {0}, 0},
      {6, "PictavoScrollBars", "(0) Both, (1) None, (2) Horz, 3(vert) ", {1, 1}, 2, viewer::ScrollBarsAction},
      {7, "PictavoSetFit", "(0) Disable, (1) Enable", {1, 1}, 2, viewer::SetFitAction},
      {8, "PictavoSetShrink", "(0) Disable, (1) Enable", {1, 1}, 2, viewer::SetShrinkAction},
      {9, "PictavoSetStretch", "(0) Disable, (1) Enable", {1, 1}, 2, viewer::SetStretchAction},
  };
  return table;
}

bool (*ActionHandler(int32_t id))(const host::ActionParams&) {
  // Group headers share id 0, so it never names an action.
  if (id == 0) return nullptr;
  for (const ActionRow& row : ActionTable())
    if (row.Id == id) return row.Handler;
  return nullptr;
}

void RegisterActions() {
  // The open array wants its last index, not its length: two kinds give 1, and a header's {0}
  // gives 0 beside a Count of 0.
  for (const ActionRow& row : ActionTable())
    host::AddAction(row.Id, row.Name, row.Hint, row.Kinds.data(), static_cast<int32_t>(row.Kinds.size()) - 1,
                    row.Count);
}

}  // namespace pictavo::plugin
