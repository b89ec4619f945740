// Asks Windows for the primary screen's size before the engine opens a full-screen window of ours.
#include "app/screen_size.h"

#include <windows.h>

irr::core::dimension2d<irr::u32> readScreenSize() {
    return irr::core::dimension2d<irr::u32>(irr::u32(GetSystemMetrics(SM_CXSCREEN)),
                                            irr::u32(GetSystemMetrics(SM_CYSCREEN)));
}

// Windows answers without a connection of ours, so there is nothing to close.
void closeScreenConnection() {}

const char* windowFailureCause(const irr::core::dimension2d<irr::u32>& screen) {
    if (screen.Width == 0) return "there is no screen to open it on";
    return "the display or its OpenGL driver refused it";
}
