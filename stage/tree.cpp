// The tree on its patch of grass: waits hidden and shrunk to nothing until the tree cue grows it.
#include "loading/load.h"
#include "loading/run_files.h"
#include "stage/stage.h"

using namespace irr;

namespace {
const core::vector3df treeRotation(270, 0, 0);  // degrees: stands the model's +z up, as the drum panels
const core::vector3df treePosition(0, 50, 70);  // world units
const core::vector3df treeSpin(0, 0, -2.0f);    // degrees per 10 ms
}  // namespace

void buildTree() {
    scene::IAnimatedMesh* mesh = loadModel(stage.device, treeModelFile);
    // Without a mesh (missing or damaged file) no node is added; the show then runs without its tree.
    stage.treeNode = stage.smgr->addAnimatedMeshSceneNode(mesh);
    if (!stage.treeNode) return;
    stage.treeNode->setRotation(treeRotation);
    stage.treeNode->setPosition(treePosition);
    stage.treeNode->setScale(core::vector3df(0, 0, 0));
    stage.treeNode->setVisible(false);

    scene::ISceneNodeAnimator* spin = stage.smgr->createRotationAnimator(treeSpin);
    stage.treeNode->addAnimator(spin);
    spin->drop();
}
