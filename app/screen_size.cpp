// Asks the X server for its screen's size before the engine opens a full-screen window of ours.
#include "app/screen_size.h"

#include <X11/Xlib.h>

irr::core::dimension2d<irr::u32> readScreenSize() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return irr::core::dimension2d<irr::u32>(0, 0);
    const int screen = DefaultScreen(display);
    const irr::core::dimension2d<irr::u32> size(DisplayWidth(display, screen), DisplayHeight(display, screen));
    XCloseDisplay(display);
    return size;
}
