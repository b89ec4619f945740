// The benchmark's plain loader: opens the same engine device as the show, loads the show's eight images
// and two models through the engine's own readers one after another, opens the sound output, starts the
// music and presents one black frame: the start a straightforward program would have with the same files.
// Usage: plain_load   (run from the run folder, like the show)
#include <irrlicht.h>

#include "app/device.h"
#include "app/kill_receiver.h"
#include "app/window_size.h"
#include "loading/run_files.h"
#include "sound/music.h"

int main() {
    KillReceiver receiver;
    irr::IrrlichtDevice* device = openShowDevice(readWindowSize(), &receiver);
    if (!device) return 1;
    irr::video::IVideoDriver* driver = device->getVideoDriver();
    for (const char* file : textureFiles) driver->getTexture(file);
    for (const char* file : modelFiles) device->getSceneManager()->getMesh(file);

    std::string why = openSoundOutput();
    if (why.empty()) why = loadMusic(musicFile);
    if (why.empty()) why = startMusic();
    if (!why.empty()) return 1;

    device->run();
    driver->beginScene(true, true, irr::video::SColor(255, 0, 0, 0));
    driver->endScene();

    device->drop();
    closeSoundOutput();
    return 0;
}
