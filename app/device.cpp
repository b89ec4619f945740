// The show's engine device.
#include "app/device.h"

#include "app/full_screen.h"

namespace {
// Creates the engine device in two forms: an OpenGL window passed on to claimFullScreen, and a
// windowless one with a frozen timer.
const irr::u8 colourBits = 16;
const bool fullScreen = true;
const bool stencilBuffer = false;
const bool verticalSync = false;
const irr::core::dimension2d<irr::u32> nullWindowSize(1024, 768);  // pixels: the size the show is drawn for
}  // namespace

irr::IrrlichtDevice* openShowDevice(const irr::core::dimension2d<irr::u32>& size, irr::IEventReceiver* receiver) {
    irr::IrrlichtDevice* device = irr::createDevice(irr::video::EDT_OPENGL, size, colourBits, fullScreen,
                                                    stencilBuffer, verticalSync, receiver);
    // Window set-up goes through the device's video driver, so a failed creation skips it.
    if (device) claimFullScreen(device);
    return device;
}

irr::IrrlichtDevice* openStoppedNullDevice(irr::u32 startMs) {
    irr::IrrlichtDevice* device = irr::createDevice(irr::video::EDT_NULL, nullWindowSize);
    // Stopped before it is set: a running timer could move past startMs between the calls.
    device->getTimer()->stop();
    device->getTimer()->setTime(startMs);
    return device;
}
