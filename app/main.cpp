// Quillmoor's entry point: opens the window, builds the stage, starts the music and runs the frame loop
// until the show ends itself, Escape is pressed, the window is closed or SIGINT, SIGTERM or SIGHUP comes;
// a display that goes away ends it at once with status 1.
#include <future>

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
#include "timeline/timeline.h"

namespace {
// Threads that read, check and decode the stage's files while this one opens the device: the second
// core's work, which this thread joins once the device is open (bench/README.md).
const unsigned preloadHelpers = 1;

// The display went away: nothing can be drawn or closed there any more. The music stops and the output
// closes before the process ends.
void endOnLostDisplay(const char* displayName) {
    stopMusic();
    tellUser("quillmoor: the display %s was lost; the show ends\n", displayName);
    closeSoundOutput();
}
}  // namespace

int main() {
    installEndSignals();
    endOnDisplayLoss(endOnLostDisplay);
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

    finishByEndSignal();  // a signal before the window opens ends the show here

    // While the device opens: the files are read and decoded (the titles only as large as this window
    // draws them), and the sound output is opened with the music loaded, each on a thread of its own.
    const PreloadScope preload(preloadHelpers, titleImagesForWindow(windowSize));
    std::future<bool> musicReady = std::async(std::launch::async, prepareMusic);
    irr::IrrlichtDevice* device = screen.Width > 0 ? openShowDevice(windowSize, &receiver) : nullptr;
    closeScreenConnection();
    const bool music = musicReady.get();
    if (!device) {
        tellUser("quillmoor: cannot open a %ux%u OpenGL window: %s\n", windowSize.Width, windowSize.Height,
                 windowFailureCause(screen));
        closeSoundOutput();
        return 1;
    }
    useDevice(device);
    device->setWindowCaption(L"Quillmoor");

    installPreloadedTextures(device);
    prepareShow();

    playShow(music);

    stopMusic();          // the show is over: nothing slow may come before the silence
    leaveScreen(device);  // the picture ends now; releasing the device takes longer
    device->drop();       // the window goes first: closing the sound output can wait on its audio thread
    closeSoundOutput();
    finishByEndSignal();
    return 0;
}
