// Quillmoor's entry point: opens the window, builds the stage, starts the music and runs the frame loop
// until the show ends itself, Escape is pressed or the window is closed.
#include <cstdio>
#include <cstdlib>

#include "app/handles.h"
#include "app/kill_receiver.h"
#include "app/screen_size.h"
#include "app/show.h"
#include "app/window_size.h"
#include "sound/sound_engine.h"
#include "stage/preload.h"

namespace {

const irr::u8 colourBits = 16;
const char* const musicFile = "bgmusic.mp3";
// Larger sides than this are beyond OpenGL's usual viewport limit, and X itself cannot represent
// sizes past 16 bits: it truncates or rejects them, or the engine crashes on them.
const irr::u32 maxWindowSide = 16384;  // pixels
// Threads that read, check and decode the stage's files while the main thread opens the device; with
// 0, the main thread does it all before it opens the device, off the show clock. Measured on this
// two-core machine (bench/README.md), helpers bought nothing: they slowed the device's opening and the
// texture making after it, and left more of the loading on the show clock than doing it first.
#ifndef QUILLMOOR_PRELOAD_THREADS
#define QUILLMOOR_PRELOAD_THREADS 0
#endif
const unsigned preloadThreads = QUILLMOOR_PRELOAD_THREADS;
// Whether the main thread waits for the helpers before it opens the device, rather than after.
#ifndef QUILLMOOR_PRELOAD_BEFORE_DEVICE
#define QUILLMOOR_PRELOAD_BEFORE_DEVICE 0
#endif
const bool preloadBeforeDevice = QUILLMOOR_PRELOAD_BEFORE_DEVICE;

bool windowSizeUsable(const irr::core::dimension2d<irr::u32>& size) {
    return size.Width >= 1 && size.Height >= 1 && size.Width <= maxWindowSide && size.Height <= maxWindowSide;
}

// The likeliest reason that the engine could not open its window, for the one line we print.
const char* deviceFailureCause(const irr::core::dimension2d<irr::u32>& screen) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return "no display to open it on (DISPLAY is not set)";
    if (screen.Width == 0) return "the display named by DISPLAY cannot be reached";
    return "the display or its OpenGL driver refused it";
}

}  // namespace

int main() {
    // Reads the stage files, or starts its helpers on them, which are waited for on every way out of main.
    const PreloadScope preload(preloadThreads);
    KillReceiver receiver;  // outlives the device, which keeps a plain pointer to it
    const irr::core::dimension2d<irr::u32> windowSize = readWindowSize();
    if (!windowSizeUsable(windowSize)) {
        std::fprintf(stderr, "quillmoor: cannot open a %ux%u window: each side must be 1 to %u pixels (see resolution.txt)\n",
                     windowSize.Width, windowSize.Height, maxWindowSide);
        return 1;
    }
    // A full-screen window larger than the screen has no display mode to show it; it would only be
    // drawn, at great cost in memory, where nobody sees it.
    const irr::core::dimension2d<irr::u32> screen = readScreenSize();
    if (screen.Width > 0 && (windowSize.Width > screen.Width || windowSize.Height > screen.Height)) {
        std::fprintf(stderr, "quillmoor: cannot open a %ux%u window: the screen is only %ux%u pixels (see resolution.txt)\n",
                     windowSize.Width, windowSize.Height, screen.Width, screen.Height);
        closeScreenConnection();
        return 1;
    }

    if (preloadBeforeDevice) finishPreload();
    device = irr::createDevice(irr::video::EDT_OPENGL, windowSize, colourBits, true, false, false, &receiver);
    closeScreenConnection();
    if (!device) {
        std::fprintf(stderr, "quillmoor: cannot open a %ux%u OpenGL window: %s\n", windowSize.Width,
                     windowSize.Height, deviceFailureCause(screen));
        return 1;
    }
    driver = device->getVideoDriver();
    smgr = device->getSceneManager();

    irrklang::ISoundEngine* soundEngine =
        irrklang::createIrrKlangDevice(irrklang::ESOD_AUTO_DETECT, irrklang::ESEO_DEFAULT_OPTIONS, nullptr, "1.3.0");
    if (!soundEngine) std::fprintf(stderr, "quillmoor: no sound output could be opened; the show runs silently\n");
    device->setWindowCaption(L"Quillmoor");

    installPreloadedTextures(driver);
    buildStage();

    // No run() has happened yet, so the time spent building already counts on the show clock.
    startTime = device->getTimer()->getTime();
    if (soundEngine) soundEngine->play2D(musicFile, false, false, false, irrklang::ESM_AUTO_DETECT, false);

    while (device->run() && !quitRequested) drawFrame();

    device->drop();
    return 0;
}
