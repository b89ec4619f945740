// Four painted panels standing upright either side of the hero, each spinning in its own plane.
#include "loading/load.h"
#include "loading/run_files.h"
#include "stage/stage.h"

using namespace irr;

namespace {
// One 100 by 100 unit square in the local x-z plane, texture stretched once across it.
const core::dimension2df panelTileSize(10, 10);  // world units
const core::dimension2du panelTiles(10, 10);
const core::dimension2df panelTextureRepeats(1, 1);

struct PanelSpec {
    scene::IMeshSceneNode* Stage::*handle;
    const char* textureFile;
    core::vector3df rotation;  // degrees: 90 faces +z, 270 faces -z, both toward the origin
    core::vector3df position;  // world units
    f32 scale;
    core::vector3df spin;      // degrees per 10 ms, as the rotation animator counts
};

const PanelSpec panels[] = {
    {&Stage::gaiaPanel1, gaiaTextureFile, {90, 0, 0}, {0, 70, -70}, 1.5f, {0, 0, 0.3f}},
    {&Stage::gaiaPanel2, gaiaTextureFile, {90, 0, 0}, {0, 70, -50}, 2.5f, {0, 0, 0.6f}},
    {&Stage::drumPanel1, drumTextureFile, {270, 0, 0}, {0, 70, 70}, 1.5f, {0, 0, -1.0f}},
    {&Stage::drumPanel2, drumTextureFile, {270, 0, 0}, {0, 70, 50}, 2.5f, {0, 0, -3.0f}},
};
}  // namespace

void buildBackdropPanels() {
    scene::IMesh* panelMesh = stage.smgr->getGeometryCreator()->createHillPlaneMesh(
        panelTileSize, panelTiles, nullptr, 0, core::dimension2df(0, 0), panelTextureRepeats);

    for (const PanelSpec& panel : panels) {
        scene::IMeshSceneNode* node = stage.smgr->addMeshSceneNode(panelMesh);
        node->setRotation(panel.rotation);
        node->setPosition(panel.position);
        node->setScale(core::vector3df(panel.scale));
        node->setMaterialTexture(0, loadTexture(stage.device, panel.textureFile));
        node->setMaterialType(video::EMT_TRANSPARENT_ALPHA_CHANNEL);
        stage.*panel.handle = node;
    }
    panelMesh->drop();  // each node holds its own reference

    for (const PanelSpec& panel : panels) {
        scene::ISceneNodeAnimator* spin = stage.smgr->createRotationAnimator(panel.spin);
        (stage.*panel.handle)->addAnimator(spin);
        spin->drop();
    }
}
