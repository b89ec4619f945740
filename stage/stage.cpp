// The one instance of the stage.
#include "stage/stage.h"

Stage stage;

void useDevice(irr::IrrlichtDevice* device) {
    stage = Stage{};
    stage.device = device;
    stage.driver = device ? device->getVideoDriver() : nullptr;
    stage.smgr = device ? device->getSceneManager() : nullptr;
}
