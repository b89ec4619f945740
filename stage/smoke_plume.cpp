// The smoke plume beside the hero: built idle, with both emission rates at 0, until the smoke cue.
#include "loading/load.h"
#include "loading/run_files.h"
#include "stage/stage.h"

using namespace irr;

namespace {
const core::vector3df plumePosition(1, 0, 0);                      // world units, beside the hero
const core::aabbox3df birthBox(-0.1f, 0, -0.1f, 0.1f, 5.0f, 0.1f); // world units, from the plume's foot up
const core::vector3df riseDirection(0, 0.02f, 0);                  // units per ms, straight up
const video::SColor startColour(0, 255, 255, 255);                 // white; the texture gives the shape
const u32 lifeTimeMin = 160;                                       // ms
const u32 lifeTimeMax = 500;                                       // ms
const core::dimension2df startSizeMin(5.0f, 5.0f);                 // world units
const core::dimension2df startSizeMax(6.0f, 6.0f);
const video::SColor fadeTarget(0, 0, 0, 0);
const u32 fadeTime = 1000;  // ms
}  // namespace

void buildSmokePlume() {
    stage.smokeSystem = stage.smgr->addParticleSystemSceneNode(false);
    stage.smokeEmitter = stage.smokeSystem->createBoxEmitter(birthBox, riseDirection, 0, 0, startColour, startColour,
                                                 lifeTimeMin, lifeTimeMax, 0, startSizeMin, startSizeMax);
    stage.smokeSystem->setEmitter(stage.smokeEmitter);
    stage.smokeEmitter->drop();  // the system keeps it alive, so the handle stays usable

    scene::IParticleAffector* fadeOut = stage.smokeSystem->createFadeOutParticleAffector(fadeTarget, fadeTime);
    stage.smokeSystem->addAffector(fadeOut);
    fadeOut->drop();

    stage.smokeSystem->setPosition(plumePosition);
    stage.smokeSystem->setMaterialFlag(video::EMF_LIGHTING, false);
    stage.smokeSystem->setMaterialFlag(video::EMF_ZWRITE_ENABLE, false);
    stage.smokeSystem->setMaterialTexture(0, loadTexture(stage.device, smokeTextureFile));
    stage.smokeSystem->setMaterialType(video::EMT_TRANSPARENT_ADD_COLOR);  // black adds nothing
}
