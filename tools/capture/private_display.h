// A private X display (Xvfb) for machines without one, so the OpenGL window has somewhere to open.
#pragma once

#include <irrlicht.h>

#include <string>

// Starts Xvfb with one screen of at least size at 24 bits and points DISPLAY at it.
// Returns an empty string, or one line saying why it could not.
std::string startPrivateDisplay(const irr::core::dimension2d<irr::u32>& size);

// Ends the private display, if one was started. Call after the device is gone.
void stopPrivateDisplay();
