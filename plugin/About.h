// The About dialog that nbAbout shows.
#pragma once

namespace pictavo::plugin {

// Not built yet: shows nothing until the dialogs arrive.
void ShowAbout();

}  // namespace pictavo::plugin
