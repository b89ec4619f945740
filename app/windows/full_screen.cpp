// On Windows the engine's full-screen window is already the top window, with the keyboard.
#include "app/full_screen.h"

void claimFullScreen(irr::IrrlichtDevice*) {}
