// The tree on its patch of grass: waits hidden and shrunk to nothing until the tree cue grows it.
#include "app/handles.h"
#include "stage/checked_load.h"
#include "stage/stage.h"

using namespace irr;

namespace {
const char* const treeModelFile = "Models/Tree1GrassScene.X";
const core::vector3df treeRotation(270, 0, 0);  // degrees: stands the model's +z up, as the drum panels
const core::vector3df treePosition(0, 50, 70);  // world units
const core::vector3df treeSpin(0, 0, -2.0f);    // degrees per 10 ms
}  // namespace

void buildTree() {
    scene::IAnimatedMesh* mesh = loadCheckedModel(treeModelFile);
    // Without a mesh (missing or damaged file) no node is added; the show then runs without its tree.
    treeNode = smgr->addAnimatedMeshSceneNode(mesh, nullptr, -1, core::vector3df(0, 0, 0), core::vector3df(0, 0, 0),
                                              core::vector3df(1, 1, 1), false);
    if (!treeNode) return;
    treeNode->setRotation(treeRotation);
    treeNode->setPosition(treePosition);
    treeNode->setScale(core::vector3df(0, 0, 0));
    treeNode->setVisible(false);

    scene::ISceneNodeAnimator* spin = smgr->createRotationAnimator(treeSpin);
    treeNode->addAnimator(spin);
    spin->drop();
}
