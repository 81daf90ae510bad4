// The About dialog of nbAbout: a white 337 x 166 client area with the
// plug-in's picture, its name and version, and a silver bar along the bottom
// with the publisher lines and the OK button.
#pragma once

namespace pictavo::dialogs {

// Shows the dialog modally, owned by the window active at the call, and
// returns when it has been closed and destroyed.
void ShowAboutDialog();

}  // namespace pictavo::dialogs
