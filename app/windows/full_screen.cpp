// On Windows the engine's full-screen window is already the top window, with the keyboard. At the end it
// is left to the device's release: hiding it first held the show's end back by seconds under Wine.
#include "app/full_screen.h"

void claimFullScreen(irr::IrrlichtDevice*) {}

void leaveScreen(irr::IrrlichtDevice*) {}
