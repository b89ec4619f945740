// The show with another number of preload helpers, for the benchmark to weigh against the show's own
// four. Starts and runs as app/main.cpp does, without its refusals of unusable window sizes.
// QUILLMOOR_PRELOAD_THREADS helpers read while the device opens; with 0 the main thread reads everything
// before it opens the device.
#include "app/device.h"
#include "app/frame_loop.h"
#include "app/kill_receiver.h"
#include "app/screen_size.h"
#include "app/show.h"
#include "app/window_size.h"
#include "loading/preload.h"
#include "sound/music.h"
#include "stage/stage.h"

int main() {
    const PreloadScope preload(QUILLMOOR_PRELOAD_THREADS);
    KillReceiver receiver;
    const irr::core::dimension2d<irr::u32> windowSize = readWindowSize();
    const irr::core::dimension2d<irr::u32> screen = readScreenSize();
    irr::IrrlichtDevice* device = openShowDevice(windowSize, &receiver);
    closeScreenConnection();
    if (!device) return 1;
    useDevice(device);
    const bool music = prepareMusic();
    device->setWindowCaption(L"Quillmoor");
    installStageTextures(device, screen);
    prepareShow();
    playShow(music);
    device->drop();  // the window goes first: closing the sound output can wait on its audio thread
    closeSoundOutput();
    return 0;
}
