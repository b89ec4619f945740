// On Windows the engine's full-screen window is already the top window, with the keyboard; at the end it
// is hidden before the device is released.
#include "app/full_screen.h"

#include <windows.h>

void claimFullScreen(irr::IrrlichtDevice*) {}

void leaveScreen(irr::IrrlichtDevice* device) {
    HWND window = static_cast<HWND>(device->getVideoDriver()->getExposedVideoData().OpenGLWin32.HWnd);
    if (window) ShowWindow(window, SW_HIDE);
}
