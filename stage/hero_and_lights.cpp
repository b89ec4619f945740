// The hero, walking on the spot at the origin, and the two white point lights above the scene.
#include "loading/load.h"
#include "loading/run_files.h"
#include "stage/stage.h"

using namespace irr;

namespace {
const s32 walkFirstFrame = 0;
const s32 walkLastFrame = 20;
const core::vector3df heroScale(0.1f, 0.1f, 0.1f);
const core::vector3df heroRotation(0, 90, 0);  // degrees: faces +z, the side of the first camera
const video::SColorf lightColour(1, 1, 1, 1);
const f32 lightRadius = 1200;  // world units
const core::vector3df light1Position(0, 30, 30);
const core::vector3df light2Position(-30, 30, 30);
}  // namespace

void buildHeroAndLights() {
    scene::IAnimatedMesh* heroMesh = loadModel(stage.device, heroModelFile);
    // Without a mesh (missing or damaged file) no node is added; the show then runs without its hero.
    stage.heroNode = stage.smgr->addAnimatedMeshSceneNode(heroMesh);
    if (stage.heroNode) {
        stage.heroNode->setMaterialFlag(video::EMF_LIGHTING, true);
        stage.heroNode->setFrameLoop(walkFirstFrame, walkLastFrame);
        stage.heroNode->setScale(heroScale);
        stage.heroNode->setRotation(heroRotation);
        stage.heroNode->setMaterialFlag(video::EMF_BACK_FACE_CULLING, false);
    }
    stage.light1 = stage.smgr->addLightSceneNode(nullptr, light1Position, lightColour, lightRadius);
    stage.light2 = stage.smgr->addLightSceneNode(nullptr, light2Position, lightColour, lightRadius);
}
