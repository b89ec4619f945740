// Quillmoor's entry point: opens the window, builds the stage, starts the music and runs the frame loop
// until the show ends itself, Escape is pressed or the window is closed.

#include "app/handles.h"
#include "app/kill_receiver.h"
#include "app/screen_size.h"
#include "app/show.h"
#include "app/tell_user.h"
#include "app/window_size.h"
#include "sound/sound_engine.h"

namespace {

const irr::u8 colourBits = 16;
const char* const musicFile = "bgmusic.mp3";
// Larger sides than this are beyond OpenGL's usual viewport limit, and X itself cannot represent
// sizes past 16 bits: it truncates or rejects them, or the engine crashes on them.
const irr::u32 maxWindowSide = 16384;  // pixels

bool windowSizeUsable(const irr::core::dimension2d<irr::u32>& size) {
    return size.Width >= 1 && size.Height >= 1 && size.Width <= maxWindowSide && size.Height <= maxWindowSide;
}

}  // namespace

int main() {
    KillReceiver receiver;  // outlives the device, which keeps a plain pointer to it
    const irr::core::dimension2d<irr::u32> windowSize = readWindowSize();
    if (!windowSizeUsable(windowSize)) {
        tellUser("quillmoor: cannot open a %ux%u window: each side must be 1 to %u pixels (see resolution.txt)\n",
                     windowSize.Width, windowSize.Height, maxWindowSide);
        return 1;
    }
    // A full-screen window larger than the screen has no display mode to show it; it would only be
    // drawn, at great cost in memory, where nobody sees it.
    const irr::core::dimension2d<irr::u32> screen = readScreenSize();
    if (screen.Width > 0 && (windowSize.Width > screen.Width || windowSize.Height > screen.Height)) {
        tellUser("quillmoor: cannot open a %ux%u window: the screen is only %ux%u pixels (see resolution.txt)\n",
                     windowSize.Width, windowSize.Height, screen.Width, screen.Height);
        closeScreenConnection();
        return 1;
    }

    device = irr::createDevice(irr::video::EDT_OPENGL, windowSize, colourBits, true, false, false, &receiver);
    closeScreenConnection();
    if (!device) {
        tellUser("quillmoor: cannot open a %ux%u OpenGL window: %s\n", windowSize.Width,
                     windowSize.Height, windowFailureCause(screen));
        return 1;
    }
    driver = device->getVideoDriver();
    smgr = device->getSceneManager();

    irrklang::ISoundEngine* soundEngine =
        irrklang::createIrrKlangDevice(irrklang::ESOD_AUTO_DETECT, irrklang::ESEO_DEFAULT_OPTIONS, nullptr, "1.3.0");
    if (!soundEngine) tellUser("quillmoor: no sound output could be opened; the show runs silently\n");
    device->setWindowCaption(L"Quillmoor");

    buildStage();

    // No run() has happened yet, so the time spent building already counts on the show clock.
    startTime = device->getTimer()->getTime();
    if (soundEngine) soundEngine->play2D(musicFile, false, false, false, irrklang::ESM_AUTO_DETECT, false);

    while (device->run() && !quitRequested) drawFrame();

    device->drop();
    return 0;
}
