// Checks the generated hero and tree models as the engine loads them on its null device: frames,
// poses read from joints and mesh-buffer transformations, sizes, facing and surface orientation.
#include <gtest/gtest.h>
#include <irrlicht.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>

using namespace irr;

namespace {

const std::string heroPath = std::string(QUILLMOOR_RUN_DIR) + "/Models/Brindo.X";
const std::string treePath = std::string(QUILLMOOR_RUN_DIR) + "/Models/Tree1GrassScene.X";

// How the show places the hero and the tree.
const core::vector3df heroRotation(0, 90, 0);
const core::vector3df heroScale(0.1f, 0.1f, 0.1f);
const core::vector3df treeRotation(270, 0, 0);

const int walkFrames = 20;             // frames 0..20 are one cycle
const f32 groundSpeedPerFrame = 0.4f;  // world units: 10 units a second at 25 frames a second

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = createDevice(video::EDT_NULL);
        ASSERT_NE(device, nullptr);
        smgr = device->getSceneManager();
    }
    void TearDown() override {
        if (device) device->drop();
    }

    scene::ISkinnedMesh* load(const std::string& path) {
        scene::IAnimatedMesh* mesh = smgr->getMesh(path.c_str());
        if (!mesh || mesh->getMeshType() != scene::EAMT_SKINNED) return nullptr;
        return static_cast<scene::ISkinnedMesh*>(mesh);
    }

    // A node turned and scaled as the show does, so that world positions can be read through it.
    core::matrix4 placement(scene::IAnimatedMesh* mesh, core::vector3df rotation, core::vector3df scale) {
        scene::IAnimatedMeshSceneNode* node = smgr->addAnimatedMeshSceneNode(mesh);
        node->setRotation(rotation);
        node->setScale(scale);
        node->updateAbsolutePosition();
        return node->getAbsoluteTransformation();
    }

    IrrlichtDevice* device = nullptr;
    scene::ISceneManager* smgr = nullptr;
};

// The joint of that name; a missing one fails the test and reads as a joint at the origin.
const scene::ISkinnedMesh::SJoint& joint(scene::ISkinnedMesh* mesh, const char* name) {
    static const scene::ISkinnedMesh::SJoint missing;
    const s32 index = mesh->getJointNumber(name);
    if (index >= 0) return *mesh->getAllJoints()[index];
    ADD_FAILURE() << "no joint named " << name;
    return missing;
}

core::vector3df jointWorld(scene::ISkinnedMesh* mesh, const char* name, const core::matrix4& world) {
    core::vector3df p = joint(mesh, name).GlobalAnimatedMatrix.getTranslation();
    world.transformVect(p);
    return p;
}

// Rigid parts are not skinned into their vertices: each buffer carries its joint's transformation.
template <typename Visit>
void forEachPlacedVertex(scene::ISkinnedMesh* mesh, const core::matrix4& world, Visit visit) {
    auto& buffers = mesh->getMeshBuffers();
    for (u32 b = 0; b < buffers.size(); ++b) {
        const core::matrix4 m = world * buffers[b]->Transformation;
        for (u32 v = 0; v < buffers[b]->getVertexCount(); ++v) {
            core::vector3df p = buffers[b]->getPosition(v);
            m.transformVect(p);
            visit(b, p);
        }
    }
}

core::aabbox3df placedBounds(scene::ISkinnedMesh* mesh, const core::matrix4& world) {
    core::aabbox3df box(1e9f, 1e9f, 1e9f, -1e9f, -1e9f, -1e9f);
    forEachPlacedVertex(mesh, world, [&](u32, core::vector3df p) { box.addInternalPoint(p); });
    return box;
}

// Centre of the vertices of the buffers hung on the named joint.
core::vector3df partCentre(scene::ISkinnedMesh* mesh, const char* name, const core::matrix4& world) {
    const auto& attached = joint(mesh, name).AttachedMeshes;
    core::vector3df sum;
    u32 count = 0;
    forEachPlacedVertex(mesh, world, [&](u32 b, core::vector3df p) {
        if (attached.linear_search(b) >= 0) sum += p, ++count;
    });
    return count ? sum / f32(count) : sum;
}

u32 triangleCount(scene::IMesh* mesh) {
    u32 total = 0;
    for (u32 b = 0; b < mesh->getMeshBufferCount(); ++b) total += mesh->getMeshBuffer(b)->getIndexCount() / 3;
    return total;
}

// Triangles whose corners run against their vertex normals face inward: culled from outside and
// lit from the wrong side. Only deliberately two-sided triangles (written once each way) may do so.
u32 inwardTriangles(scene::IMesh* mesh) {
    u32 inward = 0;
    for (u32 b = 0; b < mesh->getMeshBufferCount(); ++b) {
        scene::IMeshBuffer* mb = mesh->getMeshBuffer(b);
        const u16* idx = mb->getIndices();
        std::set<std::array<u16, 3>> windings;
        for (u32 i = 0; i < mb->getIndexCount(); i += 3) windings.insert({idx[i], idx[i + 1], idx[i + 2]});
        for (u32 i = 0; i < mb->getIndexCount(); i += 3) {
            const core::vector3df a = mb->getPosition(idx[i]), b2 = mb->getPosition(idx[i + 1]),
                                  c = mb->getPosition(idx[i + 2]);
            const core::vector3df face = (b2 - a).crossProduct(c - a);
            const core::vector3df normals = mb->getNormal(idx[i]) + mb->getNormal(idx[i + 1]) + mb->getNormal(idx[i + 2]);
            const bool twoSided = windings.count({idx[i], idx[i + 2], idx[i + 1]}) > 0;
            if (face.dotProduct(normals) < 0 && !twoSided) ++inward;
        }
    }
    return inward;
}

bool sameMatrix(const core::matrix4& a, const core::matrix4& b, f32 tolerance) {
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a[i] - b[i]) > tolerance) return false;
    return true;
}

TEST_F(ModelTest, HeroIsAnAnimatedModelOfTwentyOneFramesWithinBudget) {
    scene::ISkinnedMesh* hero = load(heroPath);
    ASSERT_NE(hero, nullptr) << heroPath;
    // Keys run to 21 so that the frame loop 0..20 plays frame 20; at 25 frames a second the cycle
    // lasts the 0.8 s that the stride is measured for.
    EXPECT_EQ(hero->getFrameCount(), 21u);
    scene::IAnimatedMeshSceneNode* node = smgr->addAnimatedMeshSceneNode(hero);
    node->setFrameLoop(0, walkFrames);
    EXPECT_EQ(node->getEndFrame(), walkFrames);
    EXPECT_FLOAT_EQ(node->getAnimationSpeed(), 25.f);
    EXPECT_LE(triangleCount(hero), 3000u);
    EXPECT_EQ(inwardTriangles(hero->getMesh(0)), 0u);

    std::set<u32> colours;
    for (u32 b = 0; b < hero->getMeshBufferCount(); ++b) {
        const video::SMaterial& m = hero->getMeshBuffer(b)->getMaterial();
        EXPECT_EQ(m.getTexture(0), nullptr);
        colours.insert(m.DiffuseColor.color);
    }
    EXPECT_GE(colours.size(), 5u) << "skin, hair, shirt, trousers and shoes each need a colour";
}

TEST_F(ModelTest, HeroStandsAboutOneHundredUnitsTallOnItsSolesAtEveryFrame) {
    scene::ISkinnedMesh* hero = load(heroPath);
    ASSERT_NE(hero, nullptr);
    for (s32 frame = 0; frame <= walkFrames; ++frame) {
        hero->getMesh(frame);
        const core::aabbox3df box = placedBounds(hero, core::matrix4());
        // One foot is always planted: the lowest point of the figure is the ground.
        EXPECT_NEAR(box.MinEdge.Y, 0, 0.5) << "frame " << frame;
        EXPECT_NEAR(box.MaxEdge.Y - box.MinEdge.Y, 100, 5) << "frame " << frame;
    }
}

TEST_F(ModelTest, HeroLoopsWithoutAJumpAndSwapsLegsHalfway) {
    scene::ISkinnedMesh* hero = load(heroPath);
    ASSERT_NE(hero, nullptr);
    const u32 joints = hero->getJointCount();

    hero->getMesh(0);
    std::vector<core::matrix4> start;
    for (u32 j = 0; j < joints; ++j) start.push_back(hero->getAllJoints()[j]->GlobalAnimatedMatrix);
    const core::vector3df leftAt0 = joint(hero, "FootL").GlobalAnimatedMatrix.getTranslation();
    const core::vector3df rightAt0 = joint(hero, "FootR").GlobalAnimatedMatrix.getTranslation();

    hero->getMesh(walkFrames);
    for (u32 j = 0; j < joints; ++j)
        EXPECT_TRUE(sameMatrix(hero->getAllJoints()[j]->GlobalAnimatedMatrix, start[j], 1e-3f))
            << hero->getAllJoints()[j]->Name.c_str();

    // Halfway, each foot stands where the other stood, mirrored across the body.
    hero->getMesh(walkFrames / 2);
    const core::vector3df leftAt10 = joint(hero, "FootL").GlobalAnimatedMatrix.getTranslation();
    const core::vector3df rightAt10 = joint(hero, "FootR").GlobalAnimatedMatrix.getTranslation();
    EXPECT_GT(std::fabs(leftAt10.X - leftAt0.X), 30) << "the feet must be a step apart and trade places";
    EXPECT_NEAR(leftAt10.X, rightAt0.X, 0.1);
    EXPECT_NEAR(leftAt10.Y, rightAt0.Y, 0.1);
    EXPECT_NEAR(leftAt10.Z, -rightAt0.Z, 0.1);
    EXPECT_NEAR(rightAt10.X, leftAt0.X, 0.1);
    EXPECT_NEAR(rightAt10.Y, leftAt0.Y, 0.1);
}

TEST_F(ModelTest, HeroFacesPlusZAndSwingsArmsAgainstLegs) {
    scene::ISkinnedMesh* hero = load(heroPath);
    ASSERT_NE(hero, nullptr);
    const core::matrix4 world = placement(hero, heroRotation, heroScale);
    for (s32 frame : {0, 5, 10, 15}) {
        hero->getMesh(frame);
        for (const char* foot : {"FootL", "FootR"}) {
            // Toes reach further from the ankle than the heel does.
            const core::vector3df ahead = partCentre(hero, foot, world) - jointWorld(hero, foot, world);
            EXPECT_GT(ahead.Z, 0.2f) << foot << " at frame " << frame;
            EXPECT_LT(std::fabs(ahead.X), ahead.Z) << foot << " at frame " << frame;
        }
    }
    // Frame 0: the left foot lands in front, so the left hand is behind the right one.
    hero->getMesh(0);
    EXPECT_GT(jointWorld(hero, "FootL", world).Z, jointWorld(hero, "FootR", world).Z + 2);
    EXPECT_LT(partCentre(hero, "ForearmL", world).Z, partCentre(hero, "ForearmR", world).Z - 0.5f);
    hero->getMesh(walkFrames / 2);
    EXPECT_LT(jointWorld(hero, "FootL", world).Z, jointWorld(hero, "FootR", world).Z - 2);
    EXPECT_GT(partCentre(hero, "ForearmL", world).Z, partCentre(hero, "ForearmR", world).Z + 0.5f);
}

TEST_F(ModelTest, PlantedFootMovesWithTheScrollingGroundAndThePelvisBobs) {
    scene::ISkinnedMesh* hero = load(heroPath);
    ASSERT_NE(hero, nullptr);
    const core::matrix4 world = placement(hero, heroRotation, heroScale);
    const char* feet[] = {"FootL", "FootR"};

    std::vector<std::array<core::vector3df, 2>> ankles;
    f32 pelvisLow = 1e9f, pelvisHigh = -1e9f;
    for (s32 frame = 0; frame <= walkFrames; ++frame) {
        hero->getMesh(frame);
        ankles.push_back({jointWorld(hero, feet[0], world), jointWorld(hero, feet[1], world)});
        const f32 pelvis = jointWorld(hero, "Pelvis", world).Y;
        pelvisLow = std::min(pelvisLow, pelvis);
        pelvisHigh = std::max(pelvisHigh, pelvis);
    }
    f32 groundAnkle = 1e9f;
    for (const auto& pair : ankles) groundAnkle = std::min({groundAnkle, pair[0].Y, pair[1].Y});

    // While a foot stays down it must travel with the street (toward -z at 10 units a second), or it skates.
    int plantedSteps[2] = {0, 0};
    for (s32 frame = 0; frame < walkFrames; ++frame)
        for (int f = 0; f < 2; ++f) {
            const core::vector3df a = ankles[frame][f], b = ankles[frame + 1][f];
            if (a.Y > groundAnkle + 0.05f || b.Y > groundAnkle + 0.05f) continue;
            ++plantedSteps[f];
            EXPECT_NEAR(b.Z - a.Z, -groundSpeedPerFrame, 0.03f) << feet[f] << " from frame " << frame;
            EXPECT_NEAR(b.X - a.X, 0, 0.03f) << feet[f] << " from frame " << frame;
        }
    // Each foot carries the body for about half the cycle.
    EXPECT_GE(plantedSteps[0], walkFrames / 2 - 1);
    EXPECT_GE(plantedSteps[1], walkFrames / 2 - 1);

    const f32 bob = pelvisHigh - pelvisLow;
    EXPECT_GT(bob, 0.05f);
    EXPECT_LT(bob, 0.5f);
}

TEST_F(ModelTest, TreeIsStaticAndWithinBudget) {
    scene::ISkinnedMesh* tree = load(treePath);
    ASSERT_NE(tree, nullptr) << treePath;
    // It grows and turns by its node's scale and rotation alone: the model itself holds no animation.
    EXPECT_TRUE(tree->isStatic()) << "the tree has animation keys";
    EXPECT_LE(tree->getFrameCount(), 1u);
    EXPECT_LE(triangleCount(tree), 10000u);
    EXPECT_EQ(inwardTriangles(tree), 0u);
    for (u32 b = 0; b < tree->getMeshBufferCount(); ++b)
        EXPECT_EQ(tree->getMeshBuffer(b)->getMaterial().getTexture(0), nullptr);
}

// The model's up axis is +z with the base of its turf at z = 0, so that the drum panels' tilt stands it
// upright and the spin about the view axis turns it like a wheel about its base.
TEST_F(ModelTest, TreeGrowsAlongPlusZFromItsBaseAtZeroAndStandsUprightWhenTilted) {
    scene::ISkinnedMesh* tree = load(treePath);
    ASSERT_NE(tree, nullptr);
    tree->getMesh(0);
    const core::aabbox3df box = placedBounds(tree, core::matrix4());
    EXPECT_NEAR(box.MinEdge.Z, 0, 0.5) << "the base lies on z = 0";
    EXPECT_NEAR(box.MaxEdge.Z, 125, 10) << "about 25 world units tall at the show's scale of 0.2";
    // The trunk rises along z from the grass to the crown, and stays near the z axis in x.
    const core::vector3df turf = partCentre(tree, "Turf", core::matrix4());
    const core::vector3df trunk = partCentre(tree, "Trunk", core::matrix4());
    const core::vector3df crown = partCentre(tree, "Crown", core::matrix4());
    EXPECT_LT(turf.Z, 15);
    EXPECT_LT(turf.Z + 20, trunk.Z);
    EXPECT_LT(trunk.Z + 20, crown.Z);
    EXPECT_NEAR(trunk.X, 0, 3);
    EXPECT_NEAR(crown.X, 0, 5);
    // Tilted as the show tilts it, the model's +z is the world's up.
    const core::matrix4 tilted = placement(tree, treeRotation, core::vector3df(1, 1, 1));
    const core::aabbox3df upright = placedBounds(tree, tilted);
    EXPECT_NEAR(upright.MinEdge.Y, 0, 0.5);
    EXPECT_NEAR(upright.MaxEdge.Y, box.MaxEdge.Z, 0.5);
    EXPECT_GT(partCentre(tree, "Crown", tilted).Y, partCentre(tree, "Turf", tilted).Y + 40);
}

// The small drum panel stands in the plane through the tree's origin and the large one 20 world units
// (100 model units at scale 0.2) nearer the cameras; the tree stands between them, seen through the
// large one's window, and spreads both ways across the picture.
TEST_F(ModelTest, TreeStandsBetweenTheDrumPanelsAndSpreadsBothWaysAcross) {
    scene::ISkinnedMesh* tree = load(treePath);
    ASSERT_NE(tree, nullptr);
    tree->getMesh(0);
    const core::aabbox3df box = placedBounds(tree, core::matrix4());
    EXPECT_GT(box.MinEdge.Y, 1) << "in front of the small drum panel";
    EXPECT_LT(box.MaxEdge.Y, 99) << "behind the large drum panel";
    EXPECT_LT(box.MinEdge.X, -40);
    EXPECT_GT(box.MaxEdge.X, 40);
    EXPECT_NEAR(box.getCenter().X, 0, 5);
}

}  // namespace
