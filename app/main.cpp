// Quillmoor's entry point: opens the window, builds the stage, starts the music and runs the frame loop
// until the show ends itself, Escape is pressed, the window is closed or SIGINT, SIGTERM or SIGHUP comes.
#include "app/device.h"
#include "app/end_signals.h"
#include "app/kill_receiver.h"
#include "app/screen_size.h"
#include "app/show.h"
#include "app/window_size.h"
#include "loading/preload.h"
#include "loading/run_files.h"
#include "loading/tell_user.h"
#include "sound/sound_engine.h"
#include "stage/stage.h"
#include "timeline/timeline.h"

namespace {

// Threads that read, check and decode the stage's files while the main thread opens the device; with
// 0, the main thread does it all before it opens the device, off the show clock. Measured on a two-core
// machine (bench/README.md), helpers bought nothing: they slowed the device's opening and the texture
// making after it, and left more of the loading on the show clock than doing it first. The benchmark
// builds the other ways too, to weigh them again.
#ifndef QUILLMOOR_PRELOAD_THREADS
#define QUILLMOOR_PRELOAD_THREADS 0
#endif
const unsigned preloadThreads = QUILLMOOR_PRELOAD_THREADS;
// Whether the main thread waits for the helpers before it opens the device, rather than after.
#ifndef QUILLMOOR_PRELOAD_BEFORE_DEVICE
#define QUILLMOOR_PRELOAD_BEFORE_DEVICE 0
#endif
const bool preloadBeforeDevice = QUILLMOOR_PRELOAD_BEFORE_DEVICE;

}  // namespace

int main() {
    installEndSignals();
    // Reads the stage files, or starts its helpers on them, which are waited for on every way out of main.
    const PreloadScope preload(preloadThreads);
    KillReceiver receiver;  // outlives the device, which keeps a plain pointer to it

    // The window's size, refused before the engine is asked when it cannot be shown.
    const irr::core::dimension2d<irr::u32> windowSize = readWindowSize();
    if (!windowSizeUsable(windowSize)) {
        tellUser("quillmoor: cannot open a %ux%u window: each side must be 1 to %u pixels (see %s)\n",
                 windowSize.Width, windowSize.Height, maxWindowSide, settingsFile);
        return 1;
    }
    // A full-screen window larger than the screen has no display mode to show it; it would only be
    // drawn, at great cost in memory, where nobody sees it.
    const irr::core::dimension2d<irr::u32> screen = readScreenSize();
    if (screen.Width > 0 && (windowSize.Width > screen.Width || windowSize.Height > screen.Height)) {
        tellUser("quillmoor: cannot open a %ux%u window: the screen is only %ux%u pixels (see %s)\n",
                 windowSize.Width, windowSize.Height, screen.Width, screen.Height, settingsFile);
        closeScreenConnection();
        return 1;
    }

    // The device; its timer, the show clock, starts here.
    if (preloadBeforeDevice) finishPreload();
    irr::IrrlichtDevice* device = openShowDevice(windowSize, &receiver);
    closeScreenConnection();
    if (!device) {
        tellUser("quillmoor: cannot open a %ux%u OpenGL window: %s\n", windowSize.Width, windowSize.Height,
                 windowFailureCause(screen));
        return 1;
    }
    useDevice(device);

    // The sound engine; without one the show runs silently.
    irrklang::ISoundEngine* soundEngine = irrklang::createIrrKlangDevice();
    if (!soundEngine) tellUser("quillmoor: no sound output could be opened; the show runs silently\n");
    device->setWindowCaption(L"Quillmoor");

    installPreloadedTextures(device);
    buildStage();

    // No run() has happened yet, so the time spent building already counts on the show clock.
    timeline.startTime = device->getTimer()->getTime();
    if (soundEngine) soundEngine->play2D(musicFile);

    while (device->run() && !timeline.quitRequested && !endSignal()) drawFrame();

    device->drop();
    finishByEndSignal();
    return 0;
}
