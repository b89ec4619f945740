// The stage right after building: every handle's state in run folders with and without the model and
// texture files, the planes' extent and texture scale, the cameras' aim and paths, and who holds what.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "file_bytes.h"
#include "null_show.h"
#include "loading/run_files.h"
#include "stage/stage.h"
#include "timeline/timeline.h"

namespace fs = std::filesystem;
using namespace irr;

using testsupport::endsWith;

namespace {

// Goes both to openNullDevice and to buildStage, so the device's clock and the stage's idea of its
// build time start from the same value.
const u32 buildTime = 1000;     // ms on the device timer when the stage is built
// A step of 250 ms gives four frames for each second of show time, which keeps a whole run short.
const u32 frameStep = 250;      // ms between the frames of a whole show run in a test
const f32 closeEnough = 1e-4f;  // world units or degrees
const core::vector3df heroTarget(0, 5, 0);

void expectNear(const core::vector3df& actual, const core::vector3df& expected, f32 tolerance = closeEnough) {
    testsupport::expectNear(actual, expected, tolerance);
}

// The run folder's files a test folder holds.
struct FolderLayout {
    const char* name;
    bool models;
    bool textures;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FolderLayout. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const FolderLayout& layout, std::ostream* out) { *out << layout.name; }

// A scratch working directory with the chosen parts of the run folder, removed when it goes out of scope.
struct ScratchFolder {
    // The process id and the layout name together make the path, so test processes running side by
    // side, and different layouts in one process, do not share a folder.
    explicit ScratchFolder(const FolderLayout& layout)
        : path(fs::temp_directory_path() / ("quillmoor-stage-" + std::to_string(getpid()) + "-" + layout.name)) {
        // Clears what an earlier process with the same id may have left behind. Old files would
        // make the copies below throw, since they do not ask to overwrite, and would put models or
        // textures into a layout meant to lack them.
        fs::remove_all(path);
        fs::create_directories(path);
        const fs::path run = testsupport::runFolder();
        if (layout.models) fs::copy(run / "Models", path / "Models", fs::copy_options::recursive);
        if (layout.textures) fs::copy(run / "Textures", path / "Textures", fs::copy_options::recursive);
    }
    ~ScratchFolder() { fs::remove_all(path); }
    fs::path path;
};

// With any, the flag is not checked at all, which suits settings that the stage leaves to the
// engine or the model file.
enum class Flag { on, off, any };

// What one handle's node must look like right after building. Rows marked fromModel exist only when
// their model file loaded; textured rows lose their texture, and nothing else, when the file is missing.
struct NodeExpectation {
    const char* name;
    // A function instead of a stored pointer, because the table is filled at program start, before
    // any stage exists. Each call reads the handle as it is at that moment, so the same row works
    // for every device and folder.
    scene::ISceneNode* (*node)();
    bool fromModel;
    core::vector3df position;
    std::optional<core::vector3df> rotation;  // unset: follows the camera's target
    core::vector3df scale;
    bool visible;
    std::optional<video::E_MATERIAL_TYPE> type;  // unset: as the model file gives it
    Flag lighting, backFaceCulling, zWrite, anisotropic;
    const char* texture;  // layer 0 of every material; null: none set by the stage
    u32 animators;
};

// These two must be defined above stageNodes: objects in one source file are initialised in order,
// and the table copies their values.
const core::vector3df unit(1, 1, 1);
const core::vector3df zero(0, 0, 0);
const Flag any = Flag::any, on = Flag::on, off = Flag::off;
const auto alphaBlend = video::EMT_TRANSPARENT_ALPHA_CHANNEL;

// One row per scene node handle. The single-argument vector constructor sets all three axes, so
// 0.1f means (0.1, 0.1, 0.1). A new node in the stage needs a row here, or the comparison with the
// root's children fails.
const NodeExpectation stageNodes[] = {
    {"heroNode", [] { return (scene::ISceneNode*)stage.heroNode; }, true, zero, core::vector3df(0, 90, 0),
     core::vector3df(0.1f), true, {}, on, off, any, any, nullptr, 0},
    {"light1", [] { return (scene::ISceneNode*)stage.light1; }, false, {0, 30, 30}, zero, unit, true, {}, any, any, any,
     any, nullptr, 0},
    {"light2", [] { return (scene::ISceneNode*)stage.light2; }, false, {-30, 30, 30}, zero, unit, true, {}, any, any, any,
     any, nullptr, 0},
    {"groundNode", [] { return (scene::ISceneNode*)stage.groundNode; }, false, zero, zero, unit, true, video::EMT_SOLID, on,
     any, any, on, grassTextureFile, 0},
    {"streetNode", [] { return (scene::ISceneNode*)stage.streetNode; }, false, {0, 0.01f, 0}, core::vector3df(0, 90, 0),
     unit, true, alphaBlend, on, any, any, on, streetTextureFile, 0},
    {"cameraA", [] { return (scene::ISceneNode*)stage.cameraA; }, false, {0, 10, 10}, {}, unit, true, {}, any, any, any,
     any, nullptr, 1},
    {"cameraB", [] { return (scene::ISceneNode*)stage.cameraB; }, false, {0, 10, 10}, {}, unit, true, {}, any, any, any,
     any, nullptr, 1},
    {"gaiaPanel1", [] { return (scene::ISceneNode*)stage.gaiaPanel1; }, false, {0, 70, -70}, core::vector3df(90, 0, 0),
     core::vector3df(1.5f), true, alphaBlend, on, on, on, any, gaiaTextureFile, 1},
    {"gaiaPanel2", [] { return (scene::ISceneNode*)stage.gaiaPanel2; }, false, {0, 70, -50}, core::vector3df(90, 0, 0),
     core::vector3df(2.5f), true, alphaBlend, on, on, on, any, gaiaTextureFile, 1},
    {"drumPanel1", [] { return (scene::ISceneNode*)stage.drumPanel1; }, false, {0, 70, 70}, core::vector3df(270, 0, 0),
     core::vector3df(1.5f), true, alphaBlend, on, on, on, any, drumTextureFile, 1},
    {"drumPanel2", [] { return (scene::ISceneNode*)stage.drumPanel2; }, false, {0, 70, 50}, core::vector3df(270, 0, 0),
     core::vector3df(2.5f), true, alphaBlend, on, on, on, any, drumTextureFile, 1},
    {"smokeSystem", [] { return (scene::ISceneNode*)stage.smokeSystem; }, false, {1, 0, 0}, zero, unit, true,
     video::EMT_TRANSPARENT_ADD_COLOR, off, any, off, any, smokeTextureFile, 0},
    {"treeNode", [] { return (scene::ISceneNode*)stage.treeNode; }, true, {0, 50, 70}, core::vector3df(270, 0, 0), zero,
     false, {}, any, any, any, any, nullptr, 1},
};

void expectFlag(const video::SMaterial& material, video::E_MATERIAL_FLAG flag, Flag expected, const char* what) {
    if (expected == Flag::any) return;
    EXPECT_EQ(material.getFlag(flag), expected == Flag::on) << what;
}


void expectMaterials(const NodeExpectation& row, scene::ISceneNode* node, bool texturesPresent) {
    // True when the row says anything about materials. Such a node must have at least one, since
    // the loop below would otherwise run zero times and pass without checking anything. Lights and
    // cameras, with every flag at any and no texture, skip this demand.
    const bool stageSetsMaterial = row.type || row.lighting != any || row.backFaceCulling != any ||
                                   row.zWrite != any || row.anisotropic != any || row.texture;
    if (stageSetsMaterial) {
        EXPECT_GT(node->getMaterialCount(), 0u);
    }
    for (u32 i = 0; i < node->getMaterialCount(); ++i) {
        SCOPED_TRACE("material " + std::to_string(i));
        const video::SMaterial& material = node->getMaterial(i);
        if (row.type) {
            EXPECT_EQ(material.MaterialType, *row.type);
        }
        expectFlag(material, video::EMF_LIGHTING, row.lighting, "lighting");
        expectFlag(material, video::EMF_BACK_FACE_CULLING, row.backFaceCulling, "back-face culling");
        expectFlag(material, video::EMF_ZWRITE_ENABLE, row.zWrite, "depth writing");
        expectFlag(material, video::EMF_ANISOTROPIC_FILTER, row.anisotropic, "anisotropic filter");
        if (!row.texture) continue;
        video::ITexture* texture = material.getTexture(0);
        // The type and flags were already compared above, so a missing file excuses only the
        // texture. The loop goes on because the node's other materials must be untextured too.
        if (!texturesPresent) {
            EXPECT_EQ(texture, nullptr);
            continue;
        }
        // A fatal check, because the next line dereferences the pointer. It leaves only this
        // helper; the calling test carries on with its next row.
        ASSERT_NE(texture, nullptr);
        // Only the end of the path is compared, so the folder in front of the file name does not
        // matter.
        const std::string name = texture->getName().getPath().c_str();
        EXPECT_TRUE(endsWith(name, row.texture)) << name;
    }
}

// The node must exist, as it is dereferenced at once. The checks here do not stop at a failure, so
// one run reports every wrong property of the row.
void expectNodeState(const NodeExpectation& row, scene::ISceneNode* node, bool texturesPresent) {
    EXPECT_EQ(node->getParent(), stage.smgr->getRootSceneNode());
    EXPECT_EQ(node->getID(), -1);
    expectNear(node->getPosition(), row.position);
    if (row.rotation) expectNear(node->getRotation(), *row.rotation);
    expectNear(node->getScale(), row.scale);
    EXPECT_EQ(node->isVisible(), row.visible);
    EXPECT_EQ(node->getAnimators().size(), row.animators);
    expectMaterials(row, node, texturesPresent);
}

class StageInFolder : public ::testing::TestWithParam<FolderLayout> {
protected:
    // Opens only the device. The build waits for the test body, which first has to make the folder
    // for its parameter.
    void SetUp() override { testsupport::openNullDevice(buildTime); }
    void TearDown() override { testsupport::closeNullDevice(); }
};

// Missing models leave null heroNode and treeNode and nothing else missing; missing textures leave their
// surfaces untextured and nothing else changed. Either way the whole show then runs to its end.
TEST_P(StageInFolder, BuildsEveryHandleItsFilesAllowAndRunsTheShow) {
    const FolderLayout layout = GetParam();
    ScratchFolder folder(layout);
    testsupport::inFolder(folder.path.string(), [] { buildStage(buildTime); });

    // Holds the handles that are not null. As a set it also exposes two handles that point at one
    // node: it would then be smaller than the list of children.
    std::set<scene::ISceneNode*> built;
    for (const NodeExpectation& row : stageNodes) {
        SCOPED_TRACE(row.name);
        scene::ISceneNode* node = row.node();
        if (row.fromModel && !layout.models) {
            EXPECT_EQ(node, nullptr);
            continue;
        }
        // Records the failure and moves on instead of ending the test, so the remaining rows are
        // still reported.
        if (!node) {
            ADD_FAILURE() << "not built";
            continue;
        }
        expectNodeState(row, node, layout.textures);
        built.insert(node);
    }
    // The emitter belongs to the smoke system and is not a scene node, so it has no row in the
    // table and is checked here.
    ASSERT_NE(stage.smokeEmitter, nullptr);
    for (scene::ICameraSceneNode* camera : {stage.cameraA, stage.cameraB}) expectNear(camera->getTarget(), heroTarget);

    const core::list<scene::ISceneNode*>& children = stage.smgr->getRootSceneNode()->getChildren();
    // The size is compared on the engine's list and the members on this set, because a set would
    // hide a child listed twice. With models both must hold 13 nodes, without them 11.
    std::set<scene::ISceneNode*> inScene;
    for (scene::ISceneNode* child : children) inScene.insert(child);
    EXPECT_EQ(children.size(), built.size()) << "the stage adds exactly its handles' nodes to the scene";
    EXPECT_EQ(inScene, built);

    testsupport::inFolder(folder.path.string(), [] { testsupport::runWholeShow(frameStep); });
    EXPECT_TRUE(timeline.quitRequested) << "the show ends by itself";
    // Asked again after the show: a handle that was null must still be null, and a loaded model
    // must still have its handle.
    EXPECT_EQ(stage.heroNode == nullptr, !layout.models);
    EXPECT_EQ(stage.treeNode == nullptr, !layout.models);
}

// GoogleTest accepts only letters, digits and underscores in these name suffixes and wants each
// one unique. The same names also end the scratch folders' paths.
INSTANTIATE_TEST_SUITE_P(Layouts, StageInFolder,
                         ::testing::Values(FolderLayout{"Complete", true, true}, FolderLayout{"NoTextures", true, false},
                                           FolderLayout{"NoModels", false, true}, FolderLayout{"Empty", false, false}),
                         [](const ::testing::TestParamInfo<FolderLayout>& info) { return info.param.name; });

// The stage built from the complete run folder.
class BuiltStage : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::openNullDevice(buildTime);
        testsupport::inFolder(testsupport::runFolder(), [] { buildStage(buildTime); });
    }
    void TearDown() override { testsupport::closeNullDevice(); }
};

TEST_F(BuiltStage, LightsAreWhitePointLightsReachingTheWholeScene) {
    for (scene::ILightSceneNode* light : {stage.light1, stage.light2}) {
        const video::SLight& data = light->getLightData();
        EXPECT_EQ(data.Type, video::ELT_POINT);
        // The light stores its colour as floats, so it is converted to eight bits per channel
        // before the exact comparison.
        EXPECT_EQ(data.DiffuseColor.toSColor(), video::SColor(255, 255, 255, 255));
        EXPECT_FLOAT_EQ(light->getRadius(), 1200);
    }
}

TEST_F(BuiltStage, HeroLoopsFramesZeroToTwenty) {
    ASSERT_NE(stage.heroNode, nullptr);
    EXPECT_EQ(stage.heroNode->getStartFrame(), 0);
    EXPECT_EQ(stage.heroNode->getEndFrame(), 20);
    EXPECT_TRUE(stage.heroNode->getLoopMode());
}

// The box lists the smallest X, Y and Z, then the largest, in world space after the node's own
// turn and shift.
struct PlaneCase {
    const char* name;
    scene::IMeshSceneNode* (*node)();
    core::aabbox3df worldBox;
};

// The ground is 100 by 10000 units and the street 10 by 10000. The street lies 0.01 higher,
// matching its row in stageNodes. As that row also turns it by 90 degrees about Y, its mesh has
// its long side along X before the turn.
const PlaneCase planes[] = {
    {"ground", [] { return stage.groundNode; }, {-50, 0, -5000, 50, 0, 5000}},
    {"street", [] { return stage.streetNode; }, {-5, 0.01f, -5000, 5, 0.01f, 5000}},
};

// Each vertex's distance from the first one, on the ground plane, is ten times its distance in texture
// space: the texture repeats once per 10 by 10 world units, whichever way the mesh is turned.
TEST_F(BuiltStage, GroundAndStreetSpanTheirWorldBoxesWithOneTextureRepeatPerTenUnits) {
    const f32 worldUnitsPerRepeat = 10;
    for (const PlaneCase& plane : planes) {
        SCOPED_TRACE(plane.name);
        scene::IMeshSceneNode* node = plane.node();
        // Setting a node's position or rotation does not refresh its absolute transformation. No
        // frame has been drawn here, so it is brought up to date by hand before the box and the
        // matrix are read.
        node->updateAbsolutePosition();
        const core::aabbox3df box = node->getTransformedBoundingBox();
        const f32 boxTolerance = 1e-2f;  // the street's quarter turn is not exact in single precision
        expectNear(box.MinEdge, plane.worldBox.MinEdge, boxTolerance);
        expectNear(box.MaxEdge, plane.worldBox.MaxEdge, boxTolerance);

        scene::IMesh* mesh = node->getMesh();
        ASSERT_EQ(mesh->getMeshBufferCount(), 1u);
        scene::IMeshBuffer* buffer = mesh->getMeshBuffer(0);
        // Must come before the cast below: the other vertex types have a different size, and
        // indexing them as S3DVertex would read wrong data.
        ASSERT_EQ(buffer->getVertexType(), video::EVT_STANDARD);
        const video::S3DVertex* vertices = static_cast<const video::S3DVertex*>(buffer->getVertices());
        // A grid of 10 by 10 tiles has 11 vertices along each side, 121 in all.
        ASSERT_EQ(buffer->getVertexCount(), 11u * 11u);
        const core::matrix4& toWorld = node->getAbsoluteTransformation();
        // A copy, because transformVect overwrites its argument and the mesh's own vertices must
        // stay in local space.
        core::vector3df first = vertices[0].Pos;
        toWorld.transformVect(first);
        for (u32 i = 1; i < buffer->getVertexCount(); ++i) {
            core::vector3df position = vertices[i].Pos;
            toWorld.transformVect(position);
            // Height is left out, as the texture lies along X and Z. Two neighbouring corners
            // across the street are 10 units apart, so their texture coordinates must differ by 1;
            // along its length 10000 units make 1000 repeats.
            const f32 worldDistance = core::vector2df(position.X - first.X, position.Z - first.Z).getLength();
            const f32 textureDistance = (vertices[i].TCoords - vertices[0].TCoords).getLength();
            // The tolerance grows with the distance, as rounding does: 0.001 at 10 units, 1 at
            // 10000. Comparing lengths instead of single coordinates keeps the check independent
            // of the street's turn.
            ASSERT_NEAR(worldDistance, worldUnitsPerRepeat * textureDistance, worldDistance * 1e-4f) << "vertex " << i;
        }
    }
}

TEST_F(BuiltStage, CamerasAimAtTheHeroWithCameraAActiveAndMirroredPaths) {
    EXPECT_EQ(stage.smgr->getActiveCamera(), stage.cameraA);
    for (scene::ICameraSceneNode* camera : {stage.cameraA, stage.cameraB}) {
        expectNear(camera->getTarget(), heroTarget);
        EXPECT_TRUE(camera->getTargetAndRotationBinding());
    }
    const u32 pointCount = testsupport::expectedPathLength;
    // Both sizes are fatal checks, since the loop below indexes the two paths and the expected
    // table up to the same count.
    ASSERT_EQ(stage.pathA.size(), pointCount);
    ASSERT_EQ(stage.pathB.size(), pointCount);
    for (u32 i = 0; i < pointCount; ++i) {
        SCOPED_TRACE("point " + std::to_string(i + 1));
        const core::vector3df& point = testsupport::expectedPathA[i];
        expectNear(stage.pathA[i], point);
        // Path B is path A reflected in the plane Z = 0: a point with Z 10 in A has Z -10 in B,
        // while X and Y are equal.
        expectNear(stage.pathB[i], core::vector3df(point.X, point.Y, -point.Z));
    }
}

TEST_F(BuiltStage, SmokeHasOnlyItsBoxEmitterAtRateZeroAndOneFadeOut) {
    EXPECT_EQ(stage.smokeSystem->getEmitter(), stage.smokeEmitter);
    EXPECT_EQ(stage.smokeEmitter->getType(), scene::EPET_BOX);
    // With both limits at zero the emitter gives off no particles until its rate is raised.
    EXPECT_EQ(stage.smokeEmitter->getMinParticlesPerSecond(), 0u);
    EXPECT_EQ(stage.smokeEmitter->getMaxParticlesPerSecond(), 0u);

    const core::list<scene::IParticleAffector*>& affectors = stage.smokeSystem->getAffectors();
    ASSERT_EQ(affectors.size(), 1u);
    scene::IParticleAffector* affector = *affectors.begin();
    // The type is confirmed first because the cast below is unchecked, and only the fade-out class
    // has the colour and time read after it.
    ASSERT_EQ(affector->getType(), scene::EPAT_FADE_OUT);
    scene::IParticleFadeOutAffector* fadeOut = static_cast<scene::IParticleFadeOutAffector*>(affector);
    EXPECT_EQ(fadeOut->getTargetColor(), video::SColor(0, 0, 0, 0));
    EXPECT_EQ(fadeOut->getFadeOutTime(), 1000u);
}

// Every node in the scene, depth first.
template <typename F>
void forEachNode(scene::ISceneNode* node, F f) {
    // The node comes before its children. The function is passed on by value, so one that counts
    // in its own members would lose the counts made deeper down; state has to be held by
    // reference.
    f(node);
    for (scene::ISceneNode* child : node->getChildren()) forEachNode(child, f);
}

// What the stage creates is held by the engine alone: once by each node that uses it, plus the mesh
// cache for loaded models. A count one too high leaks at the device's release; one too low crashes it.
TEST_F(BuiltStage, EachNodeHoldsTheOnlyReferencesToWhatTheStageCreated) {
    // An engine object starts with one reference, its creator's. The node takes a second and the
    // creator drops the first, which leaves 1.
    EXPECT_EQ(stage.groundNode->getMesh()->getReferenceCount(), 1);
    EXPECT_EQ(stage.streetNode->getMesh()->getReferenceCount(), 1);
    scene::IMesh* panelMesh = stage.gaiaPanel1->getMesh();
    for (scene::IMeshSceneNode* panel : {stage.gaiaPanel2, stage.drumPanel1, stage.drumPanel2}) EXPECT_EQ(panel->getMesh(), panelMesh);
    // The four panels share one mesh and each holds a reference. A fifth panel on the same mesh
    // would raise this number.
    EXPECT_EQ(panelMesh->getReferenceCount(), 4);

    EXPECT_EQ(stage.smokeEmitter->getReferenceCount(), 1);
    for (scene::IParticleAffector* affector : stage.smokeSystem->getAffectors()) EXPECT_EQ(affector->getReferenceCount(), 1);

    // Walks the whole tree from the root instead of naming handles, so an animator added to
    // another node is covered as well.
    forEachNode(stage.smgr->getRootSceneNode(), [](scene::ISceneNode* node) {
        for (scene::ISceneNodeAnimator* animator : node->getAnimators()) EXPECT_EQ(animator->getReferenceCount(), 1);
    });

    // One reference from the mesh cache and one from the node. This also requires the hero and the
    // tree to use different meshes, as a shared one would count 3.
    const s32 cacheAndNode = 2;
    for (scene::IAnimatedMeshSceneNode* modelNode : {stage.heroNode, stage.treeNode}) {
        ASSERT_NE(modelNode, nullptr);
        EXPECT_EQ(modelNode->getMesh()->getReferenceCount(), cacheAndNode);
    }
}

}  // namespace
