// On Windows the capture's window opens on the user's own desktop: there is no display to start.
#include "tools/capture/private_display.h"

std::string startPrivateDisplay(const irr::core::dimension2d<irr::u32>&) { return ""; }

void stopPrivateDisplay() {}
