#include "plugin/About.h"

namespace pictavo::plugin {

void ShowAbout() {}

}  // namespace pictavo::plugin
