// Measures, on the real OpenGL driver, two costs inside the show's figures that lie outside our code:
// turning the decoded images into textures (as the stage makes them, and with the driver's own
// mipmaps), and drawing the built stage with the ground's and street's anisotropic filtering on (as the
// show has it on graphics hardware) and off (as on llvmpipe).
// Prints one "name processor_ms wall_ms" line per measurement.
// With --sweep it instead draws the whole show, timeline included, on a stopped clock every 250 ms of
// show time, each moment twice, with that filtering on and then off, and prints each frame's
// processor time: the frame cost as a function of camera position, free of other programs' load.
// Usage: bench_gl_costs [--sweep]   (from the run folder, on an X display)
#include <irrlicht.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>

#include "app/device.h"
#include "app/kill_receiver.h"
#include "app/show.h"
#include "app/window_size.h"
#include "loading/run_files.h"
#include "stage/renderer.h"
#include "stage/stage.h"
#include "timeline/timeline.h"

using namespace irr;

namespace {

const int warmUpFrames = 3;
const int measuredFrames = 8;
const u32 sweepStep = 250;     // ms of show clock between swept frames
const u32 sweepFirst = 500;    // ms

struct Stopwatch {
    double processorMs = readProcessorMs();
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();

    static double readProcessorMs() {
        timespec ts;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
    }
    void print(const std::string& name, int count = 1) const {
        const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count();
        std::printf("%s %.3f %.3f\n", name.c_str(), (readProcessorMs() - processorMs) / count, wallMs / count);
    }
};

// Decoding alone; then textures as the stage makes them, the first in a fresh driver as in the show;
// then the same images made into textures with the driver's own mipmaps (the engine's default, which
// the stage turns off on llvmpipe; the first such texture pays for the driver's mipmap machinery), and
// without mipmaps.
void makeTextures(const char* name, const char* prefix) {
    Stopwatch all;
    for (const char* file : textureFiles) {
        video::IImage* image = stage.driver->createImageFromFile(file);
        stage.driver->addTexture((std::string(prefix) + file).c_str(), image);
        image->drop();
    }
    all.print(name);
}

void measureTextures() {
    Stopwatch decodeAll;
    for (const char* file : textureFiles) stage.driver->createImageFromFile(file)->drop();
    decodeAll.print("decode_all_images");

    chooseMipmapMakerForRenderer();
    const bool engineMipmaps = drawnBySoftwareRasteriser();
    Stopwatch texturesAll;
    for (const char* file : textureFiles) {
        Stopwatch one;
        stage.driver->getTexture(file);
        one.print(std::string("texture_as_the_stage_makes_it ") + file);
    }
    texturesAll.print("textures_as_the_stage_makes_them_all");

    if (engineMipmaps) {
        stage.driver->disableFeature(video::EVDF_MIP_MAP_AUTO_UPDATE, false);
        makeTextures("textures_with_driver_mipmaps_all_with_decoding", "driver-mipmaps/");
        stage.driver->disableFeature(video::EVDF_MIP_MAP_AUTO_UPDATE);
    }
    stage.driver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, false);
    makeTextures("textures_without_mipmaps_all_with_decoding", "no-mipmaps/");
    stage.driver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, true);
}

void drawFrames(const char* name, int count) {
    Stopwatch frames;
    for (int i = 0; i < count; ++i) {
        stage.device->run();
        stage.driver->beginScene(true, true, video::SColor(255, 0, 0, 0));
        stage.smgr->drawAll();
        stage.driver->endScene();
    }
    if (name) frames.print(name, count);
}

void setGroundFiltering(bool anisotropic) {
    stage.groundNode->setMaterialFlag(video::EMF_ANISOTROPIC_FILTER, anisotropic);
    stage.streetNode->setMaterialFlag(video::EMF_ANISOTROPIC_FILTER, anisotropic);
}

// The whole stage as it stands after the tree cue, drawn on a stopped clock so every frame is alike.
void measureFrames() {
    prepareShow();
    if (stage.treeNode) {
        stage.treeNode->setVisible(true);
        stage.treeNode->setScale(core::vector3df(0.2f));
    }
    drawFrames(nullptr, warmUpFrames);
    drawFrames("frame_ground_anisotropic_on", measuredFrames);
    setGroundFiltering(false);
    drawFrames(nullptr, warmUpFrames);
    drawFrames("frame_ground_anisotropic_off", measuredFrames);
}

// Every sweepStep of show time, as the show draws it, once with each filtering at the same moment.
void sweep() {
    prepareShow();
    for (u32 t = sweepFirst; t < showLength; t += sweepStep) {
        stage.device->getTimer()->setTime(timeline.startTime + t);
        for (bool anisotropic : {true, false}) {
            setGroundFiltering(anisotropic);
            Stopwatch frame;
            drawFrame();
            frame.print(std::string(anisotropic ? "sweep_anisotropic_on " : "sweep_anisotropic_off ") +
                        std::to_string(t));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool sweeping = argc > 1 && std::strcmp(argv[1], "--sweep") == 0;
    KillReceiver receiver;
    IrrlichtDevice* device = openShowDevice(readWindowSize(), &receiver);
    if (!device) return 1;
    useDevice(device);
    if (sweeping) {
        sweep();
    } else {
        measureTextures();
        measureFrames();
    }
    stage.device->drop();
    return 0;
}
