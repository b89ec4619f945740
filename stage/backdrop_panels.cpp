// Four painted panels standing upright either side of the hero, each spinning in its own plane.
#include "app/handles.h"
#include "stage/stage.h"

using namespace irr;

namespace {
// One 100 by 100 unit square in the local x-z plane, texture stretched once across it.
const core::dimension2df panelTileSize(10, 10);  // world units
const core::dimension2du panelTiles(10, 10);
const core::dimension2df panelTextureRepeats(1, 1);

struct PanelSpec {
    scene::IMeshSceneNode** handle;
    const char* textureFile;
    core::vector3df rotation;  // degrees: 90 faces +z, 270 faces -z, both toward the origin
    core::vector3df position;  // world units
    f32 scale;
    core::vector3df spin;      // degrees per 10 ms, as the rotation animator counts
};

const PanelSpec panels[] = {
    {&gaiaPanel1, "Textures/02_gaia.png", {90, 0, 0}, {0, 70, -70}, 1.5f, {0, 0, 0.3f}},
    {&gaiaPanel2, "Textures/02_gaia.png", {90, 0, 0}, {0, 70, -50}, 2.5f, {0, 0, 0.6f}},
    {&drumPanel1, "Textures/05_witchdrum.png", {270, 0, 0}, {0, 70, 70}, 1.5f, {0, 0, -1.0f}},
    {&drumPanel2, "Textures/05_witchdrum.png", {270, 0, 0}, {0, 70, 50}, 2.5f, {0, 0, -3.0f}},
};
}  // namespace

void buildBackdropPanels() {
    scene::IMesh* panelMesh = smgr->getGeometryCreator()->createHillPlaneMesh(
        panelTileSize, panelTiles, nullptr, 0, core::dimension2df(0, 0), panelTextureRepeats);

    for (const PanelSpec& panel : panels) {
        scene::IMeshSceneNode* node = smgr->addMeshSceneNode(panelMesh, nullptr, -1, core::vector3df(0, 0, 0),
                                                             core::vector3df(0, 0, 0), core::vector3df(1, 1, 1), false);
        node->setRotation(panel.rotation);
        node->setPosition(panel.position);
        node->setScale(core::vector3df(panel.scale));
        node->setMaterialTexture(0, driver->getTexture(panel.textureFile));
        node->setMaterialType(video::EMT_TRANSPARENT_ALPHA_CHANNEL);
        *panel.handle = node;
    }
    panelMesh->drop();  // each node holds its own reference

    for (const PanelSpec& panel : panels) {
        scene::ISceneNodeAnimator* spin = smgr->createRotationAnimator(panel.spin);
        (*panel.handle)->addAnimator(spin);
        spin->drop();
    }
}
