// The About dialog of nbAbout: a white 337 x 166 client area with the
// plug-in's picture, its name and version, and a silver bar along the bottom
// with the publisher lines and the OK button. The plug-in shows it for the
// host, the storage manager from its Help menu.
#pragma once

namespace pictavo::dialogs {

// Control ids, by the names the controls have in the form design.
namespace ids {
enum : int {
  AboutPicture = 1101,
  AboutTitle = 1102,
  AboutVersion = 1103,
  AboutPublisher1 = 1104,
  AboutPublisher2 = 1105,
};
}  // namespace ids

// Shows the dialog modally, owned by the window active at the call, and
// returns when it has been closed and destroyed.
void ShowAboutDialog();
// The same for another program of the package: its own name in the title
// and its own line under the publisher.
void ShowAboutDialog(const char* title, const char* description);

}  // namespace pictavo::dialogs
