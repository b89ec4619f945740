// Test fixture support: a fresh show on the engine's null device, with a stopped device timer that the
// test sets, built from a chosen working directory.
#pragma once

#include <gtest/gtest.h>
#include <irrlicht.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/device.h"
#include "app/show.h"
#include "stage/stage.h"
#include "timeline/timeline.h"

namespace testsupport {

// The generated run folder, with every model and texture.
inline std::string runFolder() { return QUILLMOOR_RUN_DIR; }

// Empties the stage but for device, driver and smgr, and puts the timeline back to a show not yet started.
inline void clearShowState() {
    useDevice(stage.device);
    timeline = Timeline{};
}

// Makes a null device the stage's, its timer stopped at startMs, and clears the rest of the show, so
// each test starts from a show that has not been built.
inline void openNullDevice(irr::u32 startMs = 1) {
    useDevice(openStoppedNullDevice(startMs));
    timeline = Timeline{};
}

inline void closeNullDevice() {
    stage.device->drop();
    useDevice(nullptr);
}

// The first camera's spline points, world units; the second camera's are these mirrored in z.
const irr::core::vector3df expectedPathA[] = {
    {0, 1, 10}, {0, 2, 10}, {2, 1, 10}, {3, 1, 10}, {4, 1, 10}, {-1, 1, 10}, {-4, 1, 10},
};
const irr::u32 expectedPathLength = sizeof expectedPathA / sizeof expectedPathA[0];

inline void expectNear(const irr::core::vector3df& actual, const irr::core::vector3df& expected, irr::f32 tolerance) {
    EXPECT_NEAR(actual.X, expected.X, tolerance);
    EXPECT_NEAR(actual.Y, expected.Y, tolerance);
    EXPECT_NEAR(actual.Z, expected.Z, tolerance);
}

// Starts the show clock now and draws whole frames, timeline included, every frameStep ms of show
// time until the timeline ends the show (or lastMs passes): every engine call the stage and the
// timeline make with the nodes that exist.
inline void runWholeShow(irr::u32 frameStep, irr::u32 lastMs = showLength + 1000) {
    timeline.startTime = stage.device->getTimer()->getTime();
    for (irr::u32 t = frameStep; t <= lastMs && !timeline.quitRequested; t += frameStep) {
        stage.device->getTimer()->setTime(timeline.startTime + t);
        drawFrame();
    }
}

// Runs f with the working directory set to dir, as the show runs from its run folder.
template <typename F>
void inFolder(const std::string& dir, F f) {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    f();
    std::filesystem::current_path(previous);
}

// Runs f with the standard output sent to /dev/null: the engine's console device, which the tests use
// for Burning's software renderer, resets the terminal as it opens and closes.
template <typename F>
void withStdoutSilenced(F f) {
    std::fflush(stdout);
    const int terminal = dup(STDOUT_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    close(devNull);
    f();
    std::fflush(stdout);
    dup2(terminal, STDOUT_FILENO);
    close(terminal);
}

// Sets the device timer to ms (never backwards) and draws one frame of the scene alone, without the
// timeline. Particle systems emit and age only here: the engine runs them when the scene manager
// collects the nodes to draw, not when it animates them, and skips the first such call.
inline void drawAt(irr::u32 ms) {
    stage.device->getTimer()->setTime(ms);
    stage.driver->beginScene(true, true, irr::video::SColor(255, 0, 0, 0));
    stage.smgr->drawAll();
    stage.driver->endScene();
}

// Sees what the smoke system hands its affectors each frame, after emitting and before ageing: every
// particle, those born since its last frame among them. Records each newborn as it stands at the frame's
// moment, once the system has moved it by the frame's time. Changes nothing.
struct ParticleRecorder : public irr::scene::IParticleAffector {
    void affect(irr::u32 now, irr::scene::SParticle* particles, irr::u32 count) override {
        ++frames;
        mostAlive = std::max(mostAlive, count);
        for (irr::u32 i = 0; i < count; ++i) {
            if (particles[i].startTime <= lastFrame) continue;
            irr::scene::SParticle p = particles[i];
            p.pos += p.vector * irr::f32(now - lastFrame);
            newborn.push_back(p);
        }
        lastFrame = now;
    }
    irr::scene::E_PARTICLE_AFFECTOR_TYPE getType() const override { return irr::scene::EPAT_NONE; }

    irr::u32 frames = 0;
    irr::u32 mostAlive = 0;
    irr::u32 lastFrame = 0;  // device time (ms)
    std::vector<irr::scene::SParticle> newborn;
};

}  // namespace testsupport
