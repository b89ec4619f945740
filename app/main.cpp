// Quillmoor's entry point: opens the window, builds the stage, starts the music and runs the frame loop
// until the show ends itself, Escape is pressed, the window is closed or SIGINT, SIGTERM or SIGHUP comes;
// a display that goes away ends it at once with status 1.
#include "app/device.h"
#include "app/display_loss.h"
#include "app/end_signals.h"
#include "app/frame_loop.h"
#include "app/full_screen.h"
#include "app/kill_receiver.h"
#include "app/screen_size.h"
#include "app/show.h"
#include "app/window_size.h"
#include "loading/preload.h"
#include "loading/run_files.h"
#include "loading/tell_user.h"
#include "sound/music.h"
#include "stage/stage.h"

namespace {

// Threads that read and decode the stage's files while the device opens: one for each of the two
// emblems and the two larger titles, which take most of the time (bench/README.md). None on Windows,
// where the files are read before the device opens: under Wine, a TerminateProcess that comes while
// helpers decode leaves the process killed (status 137) rather than ended with its code.
#ifdef _WIN32
const unsigned preloadHelpers = 0;
#else
const unsigned preloadHelpers = 4;
#endif

// Whether the sound output opens and the music loads on a helper thread while the device opens. Not on
// Windows, for the same reason as the preload's helpers.
#ifdef _WIN32
const bool musicBesideDevice = false;
#else
const bool musicBesideDevice = true;
#endif

// Whether the sound output closes as soon as the music stops, before the window goes. On Windows what the
// output still holds plays on until it closes, and under Wine releasing the device takes long: closed
// after the window, the music was heard 55 to 77 ms after the last frame, closed first 37 to 48. Elsewhere
// the window goes first: closing the output waits on its audio thread, up to a mixing pass, and the
// picture must not linger for it.
#ifdef _WIN32
const bool closeOutputBeforeWindow = true;
#else
const bool closeOutputBeforeWindow = false;
#endif

// The display went away: nothing can be drawn or closed there any more. The music stops and the output
// closes before the process ends.
void endOnLostDisplay(const char* displayName) {
    finishPreparingMusic();
    stopMusic();
    tellUser("quillmoor: the display %s was lost; the show ends\n", displayName);
    closeSoundOutput();
}

}  // namespace

int main() {
    startSoundLibrary();  // before any thread: the output opens on a helper
    installEndSignals();
    endOnDisplayLoss(endOnLostDisplay);
    // Reads, checks and decodes the stage's files on helper threads while the device opens, so that the
    // builders find them ready; waited for on every way out of main.
    const PreloadScope preload(preloadHelpers);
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

    finishByEndSignal();  // a signal before the device opens ends the show before it opens a window
    if (screen.Width > 0 && musicBesideDevice) startPreparingMusic(true);
    irr::IrrlichtDevice* device = screen.Width > 0 ? openShowDevice(windowSize, &receiver) : nullptr;
    closeScreenConnection();
    if (!device) {
        finishPreparingMusic();
        closeSoundOutput();
        tellUser("quillmoor: cannot open a %ux%u OpenGL window: %s\n", windowSize.Width, windowSize.Height,
                 windowFailureCause(screen));
        return 1;
    }
    useDevice(device);

    if (!musicBesideDevice) startPreparingMusic(false);
    const bool music = musicPrepared();
    device->setWindowCaption(L"Quillmoor");

    installStageTextures(device, screen);
    prepareShow();

    playShow(music);

    stopMusic();  // the show is over: nothing slow may come before the silence
    if (closeOutputBeforeWindow) closeSoundOutput();
    leaveScreen(device);  // the picture ends now; releasing the device takes longer
    device->drop();
    closeSoundOutput();
    finishByEndSignal();
    return 0;
}
