// The size of the screen that the show's window would open on.
#pragma once

#include <irrlicht.h>

// Width and height in pixels of the default screen of the display named by DISPLAY, or 0 by 0 when
// there is no display to ask (the show then opens no device and says why). The connection it opens stays
// open until closeScreenConnection.
irr::core::dimension2d<irr::u32> readScreenSize();

// Closes the connection that readScreenSize opened; call it once the engine has made its own.
void closeScreenConnection();

// The likeliest reason that the engine could not open its window on a screen of this size (as
// readScreenSize gave it), for the one line the show prints.
const char* windowFailureCause(const irr::core::dimension2d<irr::u32>& screen);
