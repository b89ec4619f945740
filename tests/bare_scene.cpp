// The bare engine drawing the show's scene: the timing checks' baseline, run side by side with the show.
// It builds the same stage and draws it in the engine's own plain loop (running timer, drawAll, present),
// without the show clock, the timeline, the titles or the music, so no fault of those can slow it. Its
// smoke rises at the show's rate and its tree stands grown, so that its frames cost what the show's do
// from the cues on.
// Usage: bare-scene SECONDS   (run from the run folder, like the show)
// Prints at its end "median frame MS COUNT": the median time from one presented frame to the next, and
// how many frames that median is of.
#include <irrlicht.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/device.h"
#include "app/kill_receiver.h"
#include "app/show.h"
#include "app/window_size.h"
#include "stage/stage.h"
#include "timeline/timeline.h"

namespace {
const irr::video::SColor black(255, 0, 0, 0);
const irr::u32 smokePerSecond = 60;  // particles: the middle of the show's plume, 40 to 80 a second
const irr::u32 camerasTakeTurnsMs = 2000;  // as the show's do, so each draws its share of the frames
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
    // The tree at full size, and the smoke going from now on.
    const irr::f32 grown = irr::f32(treeFullScale);
    stage.treeNode->setScale(irr::core::vector3df(grown, grown, grown));
    stage.treeNode->setVisible(true);
    startSmoke(device->getTimer()->getTime(), smokePerSecond, smokePerSecond);

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<double> framesMs;  // from one presented frame to the next
    std::chrono::steady_clock::time_point presented;
    while (std::chrono::steady_clock::now() < end && device->run()) {
        const bool firstCamera = device->getTimer()->getTime() / camerasTakeTurnsMs % 2 == 0;
        stage.smgr->setActiveCamera(firstCamera ? stage.cameraA : stage.cameraB);
        fitCamerasToWindow();
        stage.driver->beginScene(true, true, black);
        stage.smgr->drawAll();
        stage.driver->endScene();
        const auto now = std::chrono::steady_clock::now();
        if (presented.time_since_epoch().count() != 0)
            framesMs.push_back(std::chrono::duration<double, std::milli>(now - presented).count());
        presented = now;
    }
    device->drop();
    if (framesMs.empty()) return 1;
    std::nth_element(framesMs.begin(), framesMs.begin() + framesMs.size() / 2, framesMs.end());
    std::printf("median frame %.1f %zu\n", framesMs[framesMs.size() / 2], framesMs.size());
    return 0;
}
