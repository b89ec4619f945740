// The scene: handles to the engine objects that the builders make and the timeline changes, gathered
// in one struct with one instance, and the builders that fill it.
#pragma once

#include <irrlicht.h>

// Every handle is borrowed (the engine owns the objects) and null until its builder sets it; a handle
// whose file was missing or damaged stays null.
struct Stage {
    irr::IrrlichtDevice* device = nullptr;
    irr::video::IVideoDriver* driver = nullptr;
    irr::scene::ISceneManager* smgr = nullptr;

    irr::video::ITexture* titleTexture = nullptr;
    irr::video::ITexture* partyTexture = nullptr;
    irr::video::ITexture* creditsTexture = nullptr;

    irr::scene::IAnimatedMeshSceneNode* heroNode = nullptr;
    irr::scene::ILightSceneNode* light1 = nullptr;
    irr::scene::ILightSceneNode* light2 = nullptr;

    irr::scene::IMeshSceneNode* groundNode = nullptr;
    irr::scene::IMeshSceneNode* streetNode = nullptr;

    irr::scene::ICameraSceneNode* cameraA = nullptr;
    irr::scene::ICameraSceneNode* cameraB = nullptr;
    irr::core::array<irr::core::vector3df> pathA;
    irr::core::array<irr::core::vector3df> pathB;

    irr::scene::IMeshSceneNode* gaiaPanel1 = nullptr;
    irr::scene::IMeshSceneNode* gaiaPanel2 = nullptr;
    irr::scene::IMeshSceneNode* drumPanel1 = nullptr;
    irr::scene::IMeshSceneNode* drumPanel2 = nullptr;

    irr::scene::IParticleSystemSceneNode* smokeSystem = nullptr;
    irr::scene::IParticleBoxEmitter* smokeEmitter = nullptr;

    irr::scene::IAnimatedMeshSceneNode* treeNode = nullptr;
};

extern Stage stage;

// Where ground and street stand as built, world units; the timeline scrolls both from there along z.
const irr::core::vector3df groundPosition(0, 0, 0);
const irr::core::vector3df streetPosition(0, 0.01f, 0);  // keeps the street above the grass in the depth test

// Empties the stage and makes device, with its driver and scene manager, the one it is built on.
void useDevice(irr::IrrlichtDevice* device);

void buildHeroAndLights();
void buildGroundAndStreet();
// Both cameras stand on the first point of their paths at device time pathsStartMs (the show clock's
// zero) and go round them a point a second from there.
void buildCameraRig(irr::u32 pathsStartMs);
// Gives both cameras the shape of the window as the driver draws it now; once a frame, before drawing.
void fitCamerasToWindow();
void buildBackdropPanels();
void buildSmokePlume();
// Starts the smoke at the given rates (particles per second), its emission counted from device time
// fromMs: the plume at a moment is the same whatever frames were drawn since fromMs.
void startSmoke(irr::u32 fromMs, irr::u32 minRate, irr::u32 maxRate);
void buildTree();
