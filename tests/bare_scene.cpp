// The bare engine drawing the show's scene: the timing checks' baseline, run side by side with the show.
// It builds the same stage and draws it in the engine's own plain loop (running timer, drawAll, present),
// without the show clock, the timeline, the titles or the music, so no fault of those can slow it.
// Usage: bare-scene SECONDS   (run from the run folder, like the show)
#include <irrlicht.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/device.h"
#include "app/kill_receiver.h"
#include "app/show.h"
#include "app/window_size.h"
#include "stage/stage.h"

namespace {
const irr::video::SColor black(255, 0, 0, 0);
}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bare-scene SECONDS\n");
        return 2;
    }
    KillReceiver receiver;
    irr::IrrlichtDevice* device = openShowDevice(readWindowSize(), &receiver);
    if (!device) return 1;
    useDevice(device);
    device->setWindowCaption(L"Quillmoor bare scene");
    buildStage(device->getTimer()->getTime());

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end && device->run()) {
        fitCamerasToWindow();
        stage.driver->beginScene(true, true, black);
        stage.smgr->drawAll();
        stage.driver->endScene();
    }
    device->drop();
    return 0;
}
