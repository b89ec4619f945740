// The grass ground and the street strip along its middle; the timeline scrolls both along z.
#include "loading/load.h"
#include "loading/run_files.h"
#include "stage/renderer.h"
#include "stage/stage.h"

using namespace irr;

namespace {
// Both planes are 10 by 10 tiles. Ground: 100 units across x, 10,000 along z. Street: 10,000 along
// its own x, which the quarter turn lays along z, and 10 across. One texture repeat per 10 by 10 units.
const core::dimension2du planeTiles(10, 10);
const core::dimension2df groundTileSize(10, 1000);      // world units
const core::dimension2df groundTextureRepeats(10, 1000);
const core::dimension2df streetTileSize(1000, 1);       // world units
const core::dimension2df streetTextureRepeats(1000, 1);
const core::vector3df streetRotation(0, 90, 0);         // degrees

scene::IMesh* createFlatPlane(const core::dimension2df& tileSize, const core::dimension2df& textureRepeats) {
    return stage.smgr->getGeometryCreator()->createHillPlaneMesh(tileSize, planeTiles, nullptr, 0,
                                                           core::dimension2df(0, 0), textureRepeats);
}

scene::IMeshSceneNode* addPlaneNode(scene::IMesh* mesh) {
    scene::IMeshSceneNode* node = stage.smgr->addMeshSceneNode(mesh);
    mesh->drop();  // the node holds its own reference
    return node;
}

// Anisotropic filtering keeps the long grazing planes sharp into the distance. Mesa's software
// rasteriser, llvmpipe, filters anisotropically so slowly on them (at any level above 1: the frame rate
// falls tenfold and single frames stall for tens of seconds) that there the planes keep plain trilinear
// filtering instead.
bool anisotropicFilteringAffordable() { return !drawnBySoftwareRasteriser(); }
}  // namespace

void buildGroundAndStreet() {
    scene::IMesh* groundMesh = createFlatPlane(groundTileSize, groundTextureRepeats);
    scene::IMesh* streetMesh = createFlatPlane(streetTileSize, streetTextureRepeats);
    const bool anisotropic = anisotropicFilteringAffordable();

    stage.groundNode = addPlaneNode(groundMesh);
    stage.groundNode->setPosition(groundPosition);
    stage.groundNode->setMaterialTexture(0, loadTexture(stage.device, grassTextureFile));
    stage.groundNode->setMaterialFlag(video::EMF_ANISOTROPIC_FILTER, anisotropic);
    stage.groundNode->setMaterialFlag(video::EMF_LIGHTING, true);

    stage.streetNode = addPlaneNode(streetMesh);
    stage.streetNode->setPosition(streetPosition);
    stage.streetNode->setMaterialTexture(0, loadTexture(stage.device, streetTextureFile));
    stage.streetNode->setRotation(streetRotation);
    stage.streetNode->setMaterialType(video::EMT_TRANSPARENT_ALPHA_CHANNEL);
    stage.streetNode->setMaterialFlag(video::EMF_ANISOTROPIC_FILTER, anisotropic);
    stage.streetNode->setMaterialFlag(video::EMF_LIGHTING, true);
}
