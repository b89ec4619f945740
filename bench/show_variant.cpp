// The show with its preload on helper threads, for the benchmark to weigh against the show's own way
// (everything read on the main thread before the device opens). Starts and runs as app/main.cpp does,
// without its refusals of unusable window sizes. QUILLMOOR_PRELOAD_THREADS helpers read while the device
// opens; with QUILLMOOR_PRELOAD_BEFORE_DEVICE set, the main thread waits for them before it opens it.
#include "app/device.h"
#include "app/kill_receiver.h"
#include "app/show.h"
#include "app/show_clock.h"
#include "app/window_size.h"
#include "loading/preload.h"
#include "loading/run_files.h"
#include "sound/heard_delay.h"
#include "sound/sound_engine.h"
#include "stage/stage.h"
#include "timeline/timeline.h"

int main() {
    const PreloadScope preload(QUILLMOOR_PRELOAD_THREADS);
    KillReceiver receiver;
    const irr::core::dimension2d<irr::u32> windowSize = readWindowSize();
    if (QUILLMOOR_PRELOAD_BEFORE_DEVICE) finishPreload();
    irr::IrrlichtDevice* device = openShowDevice(windowSize, &receiver);
    if (!device) return 1;
    useDevice(device);
    irrklang::ISoundEngine* soundEngine = irrklang::createIrrKlangDevice();
    device->setWindowCaption(L"Quillmoor");
    installPreloadedTextures(device);
    buildStage();

    ClockHold hold = startShowClock();
    if (soundEngine) soundEngine->play2D(musicFile);
    while (device->run() && !timeline.quitRequested) {
        const irr::u32 now = device->getTimer()->getRealTime();
        if (soundEngine && musicDelayDue(hold, now)) learnMusicDelay(hold, musicHeardDelayMs(), now);
        holdShowClock(hold);
        drawFrame();
    }
    device->drop();
    return 0;
}
