// The actions that work on attached viewers, one per action id: each takes
// the host's parameter block, reports through host variables and returns the
// truth value for the host. None of them raises.
#pragma once

#include "host/ActionCall.h"

namespace pictavo::viewer {

bool InitAction(const host::ActionParams& params);         // id 1
bool LoadAction(const host::ActionParams& params);         // id 3
bool GetFileListAction(const host::ActionParams& params);  // id 5
bool ScrollBarsAction(const host::ActionParams& params);   // id 6
bool SetFitAction(const host::ActionParams& params);       // id 7
bool SetShrinkAction(const host::ActionParams& params);    // id 8
bool SetStretchAction(const host::ActionParams& params);   // id 9
bool ClearAction(const host::ActionParams& params);        // id 10

}  // namespace pictavo::viewer
