// The show with another number of preload helpers, or with its music prepared after the device opens,
// for the benchmark to weigh against the show's own way. Starts and runs as app/main.cpp does, without its
// refusals of unusable window sizes. QUILLMOOR_PRELOAD_THREADS helpers read while the device opens; with 0
// the main thread reads everything before it opens the device. QUILLMOOR_MUSIC_BESIDE_DEVICE 1: the sound
// output opens and the music loads on a helper thread while the device opens; 0: on the main thread after.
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
    startSoundLibrary();
    const PreloadScope preload(QUILLMOOR_PRELOAD_THREADS);
    KillReceiver receiver;
    const irr::core::dimension2d<irr::u32> windowSize = readWindowSize();
    const irr::core::dimension2d<irr::u32> screen = readScreenSize();
    if (QUILLMOOR_MUSIC_BESIDE_DEVICE) startPreparingMusic(true);
    irr::IrrlichtDevice* device = openShowDevice(windowSize, &receiver);
    closeScreenConnection();
    if (!device) {
        finishPreparingMusic();
        return 1;
    }
    useDevice(device);
    if (!QUILLMOOR_MUSIC_BESIDE_DEVICE) startPreparingMusic(false);
    const bool music = musicPrepared();
    device->setWindowCaption(L"Quillmoor");
    installStageTextures(device, screen);
    prepareShow();
    playShow(music);
    device->drop();  // the window goes first: closing the sound output can wait on its audio thread
    closeSoundOutput();
    return 0;
}
