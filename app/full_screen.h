// Makes the engine's full-screen window a full-screen window that a Wayland compositor stacks above
// its panels and gives the keyboard to, when the show runs through Xwayland.
#pragma once

#include <irrlicht.h>

// Under Xwayland, hands the device's override-redirect window to the compositor's window manager as a
// full-screen window (_NET_WM_STATE_FULLSCREEN). Anywhere else it leaves the window as the engine made it.
void claimFullScreen(irr::IrrlichtDevice* device);
