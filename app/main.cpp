// Quillmoor's entry point: opens the window, builds the stage, starts the music and runs the frame loop
// until the show ends itself, Escape is pressed, the window is closed or SIGINT, SIGTERM or SIGHUP comes.
#include "app/device.h"
#include "app/end_signals.h"
#include "app/frame_tap.h"
#include "app/kill_receiver.h"
#include "app/screen_size.h"
#include "app/show.h"
#include "app/show_clock.h"
#include "app/window_size.h"
#include "loading/preload.h"
#include "loading/run_files.h"
#include "loading/tell_user.h"
#include "sound/heard_delay.h"
#include "sound/sound_engine.h"
#include "stage/stage.h"
#include "timeline/timeline.h"

int main() {
    installEndSignals();
    // Reads, checks and decodes the stage's files on this thread before the device opens, so that the
    // builders find them ready. Helper threads that do it while the device opens were weighed and lost
    // on two cores (bench/README.md).
    startPreload(0);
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

    // The device; its timer, the show clock, is created here.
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

    // The show clock counts from the start of the music, not from the device's creation: building the
    // stage does not count on it. Where the music is heard later than it starts (a sound server's
    // latency, learned while it plays), the clock is held back until it is.
    ClockHold hold = startShowClock();
    if (soundEngine) soundEngine->play2D(musicFile);

    while (device->run() && !timeline.quitRequested && !endSignal()) {
        const irr::u32 now = device->getTimer()->getRealTime();
        if (soundEngine && musicDelayDue(hold, now)) learnMusicDelay(hold, musicHeardDelayMs(), now);
        holdShowClock(hold);
        const irr::u32 drawnFor = device->getTimer()->getTime() - timeline.startTime;
        composeFrame();
        tapFrame(drawnFor);
        stage.driver->endScene();
        tapPresented(drawnFor + (device->getTimer()->getRealTime() - now));
    }

    device->drop();
    finishByEndSignal();
    return 0;
}
