// The stage handles: global pointers to the engine objects that the stage builds and the timeline
// changes, plus the show's start time and the quit flag. All are borrowed; the engine owns the objects.
#pragma once

#include <irrlicht.h>

extern irr::IrrlichtDevice* device;
extern irr::video::IVideoDriver* driver;
extern irr::scene::ISceneManager* smgr;

extern irr::video::ITexture* titleTexture;
extern irr::video::ITexture* partyTexture;
extern irr::video::ITexture* creditsTexture;

extern irr::scene::IAnimatedMeshSceneNode* heroNode;
extern irr::scene::ILightSceneNode* light1;
extern irr::scene::ILightSceneNode* light2;

extern irr::scene::IMeshSceneNode* groundNode;
extern irr::scene::IMeshSceneNode* streetNode;

extern irr::scene::ICameraSceneNode* cameraA;
extern irr::scene::ICameraSceneNode* cameraB;
extern irr::core::array<irr::core::vector3df> pathA;
extern irr::core::array<irr::core::vector3df> pathB;

extern irr::scene::IMeshSceneNode* gaiaPanel1;
extern irr::scene::IMeshSceneNode* gaiaPanel2;
extern irr::scene::IMeshSceneNode* drumPanel1;
extern irr::scene::IMeshSceneNode* drumPanel2;

extern irr::scene::IParticleSystemSceneNode* smokeSystem;
extern irr::scene::IParticleBoxEmitter* smokeEmitter;

extern irr::scene::IAnimatedMeshSceneNode* treeNode;

// Device timer value (ms) when the stage was built; the show clock counts from it.
extern irr::u32 startTime;

// Set by Escape or by the end of the show; the frame loop stops at its next test.
extern bool quitRequested;
