// Storage for the stage handles declared in handles.h: null until their builder sets them.
#include "app/handles.h"

// Defines the one shared copy of each global, so every file that includes handles.h sees the same
// values. The pointers take no reference when assigned, so each is good only while the engine
// keeps its object.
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
// These own their points and start empty, so test their size, not null.
irr::core::array<irr::core::vector3df> pathA;
irr::core::array<irr::core::vector3df> pathB;

irr::scene::IMeshSceneNode* gaiaPanel1 = nullptr;
irr::scene::IMeshSceneNode* gaiaPanel2 = nullptr;
irr::scene::IMeshSceneNode* drumPanel1 = nullptr;
irr::scene::IMeshSceneNode* drumPanel2 = nullptr;

irr::scene::IParticleSystemSceneNode* smokeSystem = nullptr;
irr::scene::IParticleBoxEmitter* smokeEmitter = nullptr;

irr::scene::IAnimatedMeshSceneNode* treeNode = nullptr;

// With a timer at 5000 ms and a start of 4000, the show clock reads 1000.
irr::u32 startTime = 0;
bool quitRequested = false;
