// The smoke plume beside the hero: built idle, with both emission rates at 0, until the smoke cue.
#include "app/handles.h"
#include "stage/checked_load.h"
#include "stage/stage.h"

using namespace irr;

namespace {
const char* const smokeTextureFile = "Textures/smoke2.jpg";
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
    smokeSystem = smgr->addParticleSystemSceneNode(false, nullptr, -1, core::vector3df(0, 0, 0),
                                                   core::vector3df(0, 0, 0), core::vector3df(1, 1, 1));
    smokeEmitter = smokeSystem->createBoxEmitter(birthBox, riseDirection, 0, 0, startColour, startColour,
                                                 lifeTimeMin, lifeTimeMax, 0, startSizeMin, startSizeMax);
    smokeSystem->setEmitter(smokeEmitter);
    smokeEmitter->drop();  // the system keeps it alive, so the handle stays usable

    scene::IParticleAffector* fadeOut = smokeSystem->createFadeOutParticleAffector(fadeTarget, fadeTime);
    smokeSystem->addAffector(fadeOut);
    fadeOut->drop();

    smokeSystem->setPosition(plumePosition);
    smokeSystem->setMaterialFlag(video::EMF_LIGHTING, false);
    smokeSystem->setMaterialFlag(video::EMF_ZWRITE_ENABLE, false);
    smokeSystem->setMaterialTexture(0, loadCheckedJpeg(smokeTextureFile));
    smokeSystem->setMaterialType(video::EMT_TRANSPARENT_ADD_COLOR);  // black adds nothing
}
