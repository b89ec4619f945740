// The benchmark's baseline: opens the same engine device as the show, presents one black frame and,
// when asked, goes on presenting empty black frames for a number of seconds. Nothing else.
// Usage: baseline [SECONDS]   (run from the run folder, like the show)
#include <irrlicht.h>

#include <chrono>
#include <cstdlib>

#include "app/device.h"
#include "app/kill_receiver.h"
#include "app/window_size.h"

namespace {

const irr::video::SColor black(255, 0, 0, 0);

void presentBlackFrame(irr::video::IVideoDriver* driver) {
    driver->beginScene(true, true, black);
    driver->endScene();
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0;
    KillReceiver receiver;
    irr::IrrlichtDevice* device = openShowDevice(readWindowSize(), &receiver);
    if (!device) return 1;
    irr::video::IVideoDriver* driver = device->getVideoDriver();

    device->run();
    presentBlackFrame(driver);

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end && device->run()) presentBlackFrame(driver);

    device->drop();
    return 0;
}
