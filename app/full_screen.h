// Hands the engine's full-screen window to a Wayland compositor as a full-screen window of its own, when
// the show runs through Xwayland, so that the compositor stacks it above its panels and gives it the keys;
// takes the window off the screen at the show's end.
#pragma once

#include <irrlicht.h>

// Under Xwayland, turns the device's override-redirect window into a managed window in the full-screen
// state and takes the keyboard again. Anywhere else (Xorg, Windows) it leaves the window as the engine
// made it.
void claimFullScreen(irr::IrrlichtDevice* device);

// Takes the device's window off the screen at once. Releasing the device frees every texture and mesh
// before it destroys the window, which kept the last frame on the screen 10 to 25 ms past the show's end.
void leaveScreen(irr::IrrlichtDevice* device);
