// The effect cues on a fresh show per scenario on the null device: the smoke cue and the hero's fade from
// white to red, the tree cue and its growth, and cues whose hero or tree is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <string>
#include <vector>

#include "null_show.h"
#include "stage/stage.h"
#include "timeline/timeline.h"

using namespace irr;
using namespace testsupport;

namespace {

const u32 buildDoneMs = 500;  // device timer when the stage is built
const u32 smokeCue = 12001;   // the first show time that fires the smoke cue, ms
const u32 treeCue = 19001;    // likewise for the tree
// How far past its cue's moment the first frame after it may come (ms): a frame at 1000 fps, at 60, a
// frame of 11 fps, and a stall of a third of a second.
const u32 firstFrameOffsets[] = {1, 17, 90, 362};
// Frame lengths (ms) from then on: 240, 60 and 5 frames a second.
const u32 frameLengths[] = {4, 17, 200};
// Marks left on the fixtures before the cues, so that any early write shows.
const video::SColor heroStartColour(255, 60, 120, 180);
const f32 treeStartScale = 0.05f;
const video::SColor white(255, 255, 255, 255);
const video::SColor red(255, 255, 0, 0);

// A mesh of two buffers, one triangle each, every vertex in the given colour.
scene::IAnimatedMesh* createTwoTriangleMesh(video::SColor colour) {
    scene::SMesh* mesh = new scene::SMesh();
    for (f32 x : {0.0f, 2.0f}) {
        scene::SMeshBuffer* buffer = new scene::SMeshBuffer();
        buffer->Vertices.push_back(video::S3DVertex(x, 0, 0, 0, 0, -1, colour, 0, 0));
        buffer->Vertices.push_back(video::S3DVertex(x + 1, 0, 0, 0, 0, -1, colour, 1, 0));
        buffer->Vertices.push_back(video::S3DVertex(x, 1, 0, 0, 0, -1, colour, 0, 1));
        for (u16 i : {0, 1, 2}) buffer->Indices.push_back(i);
        buffer->recalculateBoundingBox();
        mesh->addMeshBuffer(buffer);
        buffer->drop();
    }
    mesh->recalculateBoundingBox();
    scene::SAnimatedMesh* animated = new scene::SAnimatedMesh(mesh);
    mesh->drop();
    return animated;
}

scene::IAnimatedMeshSceneNode* addFigure(video::SColor colour) {
    scene::IAnimatedMesh* mesh = createTwoTriangleMesh(colour);
    scene::IAnimatedMeshSceneNode* node = stage.smgr->addAnimatedMeshSceneNode(mesh);
    mesh->drop();
    return node;
}

// Every vertex colour of the hero's mesh, buffer by buffer.
std::vector<video::SColor> heroColours() {
    std::vector<video::SColor> colours;
    scene::IMesh* mesh = stage.heroNode->getMesh();
    for (u32 b = 0; b < mesh->getMeshBufferCount(); ++b) {
        scene::IMeshBuffer* buffer = mesh->getMeshBuffer(b);
        const video::S3DVertex* vertices = static_cast<const video::S3DVertex*>(buffer->getVertices());
        for (u32 v = 0; v < buffer->getVertexCount(); ++v) colours.push_back(vertices[v].Color);
    }
    return colours;
}

// Fails unless every vertex of the hero has the expected colour.
void expectHeroIs(video::SColor expected) {
    for (video::SColor c : heroColours())
        EXPECT_EQ(c.color, expected.color) << std::hex << "vertex 0x" << c.color << ", expected 0x" << expected.color;
}

video::SColor fadeColour(u32 greenAndBlue) { return video::SColor(255, 255, greenAndBlue, greenAndBlue); }

// A stage of just what the cues touch: the real smoke plume, a small hero and a tree that waits hidden.
class CuesOnNullDevice : public ::testing::Test {
protected:
    void SetUp() override {
        openNullDevice(buildDoneMs);
        buildSmokePlume();
        stage.heroNode = addFigure(heroStartColour);
        stage.treeNode = addFigure(white);
        stage.treeNode->setVisible(false);
        stage.treeNode->setScale(core::vector3df(treeStartScale));
        timeline.startTime = stage.device->getTimer()->getTime();
    }
    void TearDown() override { closeNullDevice(); }

public:
    void restart() {
        TearDown();
        SetUp();
    }
};

TEST_F(CuesOnNullDevice, SmokeCueFiresOnlyAfter12000ms) {
    struct Case {
        u32 elapsed;
        bool fires;
    };
    // Fired 1 ms after its moment, the fade stands at 0.053: green and blue truncate to 254.
    const Case cases[] = {{11999, false}, {12000, false}, {12001, true}, {18000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("elapsed " + std::to_string(c.elapsed));
        restart();
        updateEffectCues(c.elapsed);
        EXPECT_EQ(stage.smokeEmitter->getMinParticlesPerSecond(), c.fires ? 40u : 0u);
        EXPECT_EQ(stage.smokeEmitter->getMaxParticlesPerSecond(), c.fires ? 80u : 0u);
        expectHeroIs(!c.fires ? heroStartColour : c.elapsed == 12001 ? fadeColour(254) : red);
        EXPECT_FALSE(stage.treeNode->isVisible());
    }
}

// The plume runs from the first frame at rates 0. When the cue raises the rates, the smoke must start
// at those rates, not as one burst of all the time it spent idle (twice a second's worth of particles in
// one frame, a visible puff and the show's longest frame), and be emitted from the cue's moment, not
// from the frame before the cue: after a stall that began at 11.7 s, the first frame after the cue emits
// only for its time past 12 s, at 40 to 80 particles a second. Frames in the show's order: the timeline,
// then the scene.
TEST_F(CuesOnNullDevice, SmokeIsEmittedFromTheCuesMomentAtItsRate) {
    const u32 stallFrom = 11700;  // ms of show time: the last frame before the cue
    for (u32 offset : firstFrameOffsets) {
        SCOPED_TRACE("first frame +" + std::to_string(offset) + " ms");
        restart();
        testsupport::ParticleRecorder* recorder = new testsupport::ParticleRecorder;
        stage.smokeSystem->addAffector(recorder);
        recorder->drop();  // the system holds it from here on
        const auto frame = [&](u32 elapsed) {
            updateEffectCues(elapsed);
            drawAt(timeline.startTime + elapsed);
        };
        for (u32 elapsed = 20; elapsed <= stallFrom; elapsed += 20) frame(elapsed);
        ASSERT_EQ(recorder->mostAlive, 0u) << "no smoke before the cue";

        frame(smokeCueTime + offset);
        EXPECT_GE(recorder->newborn.size(), offset * 40 / 1000);
        EXPECT_LE(recorder->newborn.size(), offset * 80 / 1000);
        for (u32 elapsed = smokeCueTime + offset; elapsed < smokeCueTime + 1000;) frame(elapsed += 20);
        EXPECT_GT(recorder->newborn.size(), 30u) << "particles born in the first second";
        // At most 80 born a second, each living at most 500 ms.
        EXPECT_LE(recorder->mostAlive, 40u) << "particles alive at once in the first second";
    }
}

// The show times of one run: a first frame offset ms past the cue's moment, then a frame every
// frameMs, and every moment of interest past the first frame among them, up to lastMs.
std::vector<u32> frameTimes(u32 cueMs, u32 offset, u32 frameMs, const std::vector<u32>& moments, u32 lastMs) {
    std::vector<u32> times;
    for (u32 t = cueMs + offset; t <= lastMs; t += frameMs) times.push_back(t);
    for (u32 m : moments)
        if (m > cueMs + offset) times.push_back(m);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

// Plays the show past the cue at cueMs once for every first-frame offset and frame length, from a fresh
// stage each time: onRun() at the start of a run, then, after each frame's cues, onFrame(ms since the cue).
template <typename OnRun, typename OnFrame>
void playEveryRun(CuesOnNullDevice& fixture, u32 cueMs, const std::vector<u32>& moments, u32 lastMs, OnRun onRun,
                  OnFrame onFrame) {
    for (u32 offset : firstFrameOffsets)
        for (u32 frameMs : frameLengths) {
            SCOPED_TRACE("first frame +" + std::to_string(offset) + " ms, frames of " + std::to_string(frameMs) + " ms");
            fixture.restart();
            onRun();
            for (u32 elapsed : frameTimes(cueMs, offset, frameMs, moments, lastMs)) {
                SCOPED_TRACE("ms since cue " + std::to_string(elapsed - cueMs));
                updateEffectCues(elapsed);
                onFrame(elapsed - cueMs);
            }
        }
}

// The fade is counted from the cue's moment, 12 s, whenever the first frame after it comes and however
// long the frames are: at a moment of the show the hero has the colour it has at 60 frames a second,
// where the level grows in every frame of 1/60 s by a tenth of the time since the cue (after 3, 6, 12
// and 15 frames, 50 to 250 ms, it stands at 10, 35, 130 and 200), and it is red from 283 ms on
// (level 254.4, whose green and blue truncate to 0).
TEST_F(CuesOnNullDevice, HeroFadeAtAMomentIsTheSameForAnyFirstFrameAndFrameRate) {
    struct Moment {
        u32 sinceCue;  // ms after 12 s
        u32 greenAndBlue;
    };
    const Moment moments[] = {{50, 245}, {100, 220}, {200, 125}, {250, 55}, {282, 2}, {283, 0}, {400, 0}};
    std::vector<u32> momentTimes;
    for (const Moment& m : moments) momentTimes.push_back(smokeCueTime + m.sinceCue);
    const u32 redFrom = 283;
    u32 previousGreen = 256;
    playEveryRun(
        *this, smokeCueTime, momentTimes, smokeCueTime + 600, [&] { previousGreen = 256; },
        [&](u32 t) {
            const u32 green = heroColours().front().getGreen();
            for (const Moment& m : moments)
                if (m.sinceCue == t) expectHeroIs(fadeColour(m.greenAndBlue));
            if (t >= redFrom) expectHeroIs(red);
            else EXPECT_GT(green, 0u);
            EXPECT_LE(green, previousGreen) << "the fade never goes back";
            previousGreen = green;
        });
}

// Once red, the fade writes nothing more: painting the hero back shows whether it still writes.
TEST_F(CuesOnNullDevice, TheRedHeroIsLeftAlone) {
    struct Case {
        u32 sinceCue;      // ms after 12 s
        bool writesAfter;  // whether a later call still writes the hero's colour
    };
    // At 283 ms green and blue truncate to 0 but the level is 254.4; it passes 255 at 284 ms.
    const Case cases[] = {{282, true}, {283, true}, {284, false}, {60000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("ms since cue " + std::to_string(c.sinceCue));
        restart();
        updateEffectCues(smokeCue);
        updateEffectCues(smokeCueTime + c.sinceCue);
        stage.smgr->getMeshManipulator()->setVertexColors(stage.heroNode->getMesh(), heroStartColour);
        updateEffectCues(smokeCueTime + c.sinceCue + 20);
        expectHeroIs(c.writesAfter ? red : heroStartColour);
    }
}

TEST_F(CuesOnNullDevice, TreeAppearsOnlyAfter19000msGrownByTheTimeSinceThen) {
    struct Case {
        u32 elapsed;
        bool appears;
        f32 scale;
    };
    const Case cases[] = {
        {18999, false, treeStartScale}, {19000, false, treeStartScale}, {19001, true, 0.0002f}, {25000, true, 0.2f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("elapsed " + std::to_string(c.elapsed));
        restart();
        updateEffectCues(c.elapsed);
        EXPECT_EQ(stage.treeNode->isVisible(), c.appears);
        EXPECT_EQ(stage.treeNode->getScale(), core::vector3df(c.scale));
    }
}

// The growth is counted from the cue's moment, 19 s, whenever the first frame after it comes and
// however long the frames are: at a moment of the show the tree has the size it has at 60 frames a
// second, exactly.
TEST_F(CuesOnNullDevice, TreeSizeAtAMomentIsTheSameForAnyFirstFrameAndFrameRate) {
    struct Moment {
        u32 sinceCue;  // ms after 19 s
        f32 scale;
    };
    // Exact: the scale is t / 1000 * 0.2 in double precision, rounded once to a float, so it matches the
    // float nearest to each decimal value here. Scaling by the float 0.2f instead is off by one unit in
    // the last place for many times, among them 1 and 7 ms.
    const Moment moments[] = {{1, 0.0002f}, {7, 0.0014f}, {250, 0.05f}, {362, 0.0724f}, {500, 0.1f},
                              {999, 0.1998f}, {1000, 0.2f}, {1001, 0.2f}, {1400, 0.2f}};
    std::vector<u32> momentTimes;
    for (const Moment& m : moments) momentTimes.push_back(treeCueTime + m.sinceCue);
    f32 previous = 0;
    playEveryRun(
        *this, treeCueTime, momentTimes, treeCueTime + 1500, [&] { previous = 0; },
        [&](u32 t) {
            const core::vector3df scale = stage.treeNode->getScale();
            for (const Moment& m : moments) {
                if (m.sinceCue != t) continue;
                EXPECT_TRUE(scale.X == m.scale && scale.Y == m.scale && scale.Z == m.scale)
                    << std::setprecision(9) << "scale (" << scale.X << ", " << scale.Y << ", " << scale.Z
                    << "), expected " << m.scale;
            }
            EXPECT_GE(scale.X, previous) << "the tree never shrinks";
            EXPECT_TRUE(stage.treeNode->isVisible());
            previous = scale.X;
        });
}

// A show stalled from before 12 s to past 19 s: both cues fire in that call, each counted from its own
// moment, so the hero is red at once and the tree a quarter grown.
TEST_F(CuesOnNullDevice, AFirstCallPastBothCuesFiresBothEachFromItsOwnMoment) {
    updateEffectCues(19250);
    EXPECT_EQ(stage.smokeEmitter->getMinParticlesPerSecond(), 40u);
    EXPECT_EQ(stage.smokeEmitter->getMaxParticlesPerSecond(), 80u);
    expectHeroIs(red);
    EXPECT_TRUE(stage.treeNode->isVisible());
    EXPECT_EQ(stage.treeNode->getScale(), core::vector3df(0.05f));
}

TEST_F(CuesOnNullDevice, EachCueFiresOnceAndItsFollowUpRunsInEveryLaterCall) {
    updateEffectCues(smokeCue);
    updateEffectCues(treeCue);
    // Undo what the cues did once; a cue that fired again would redo it.
    stage.smokeEmitter->setMinParticlesPerSecond(7);
    stage.smokeEmitter->setMaxParticlesPerSecond(9);
    stage.treeNode->setVisible(false);
    // The hero is red by now; painting it back shows whether the fade still writes (it must not).
    stage.smgr->getMeshManipulator()->setVertexColors(stage.heroNode->getMesh(), heroStartColour);

    updateEffectCues(treeCueTime + 500);
    EXPECT_EQ(stage.smokeEmitter->getMinParticlesPerSecond(), 7u);
    EXPECT_EQ(stage.smokeEmitter->getMaxParticlesPerSecond(), 9u);
    EXPECT_FALSE(stage.treeNode->isVisible());
    EXPECT_FLOAT_EQ(stage.treeNode->getScale().X, 0.1f) << "growth still measured from the tree's cue";
    expectHeroIs(heroStartColour);
}

TEST_F(CuesOnNullDevice, AMissingHeroOrTreeIsSkippedAndTheRestGoesOn) {
    struct Case {
        const char* what;
        bool hero;
        bool tree;
    };
    const Case cases[] = {
        {"no hero", false, true},
        {"no tree", true, false},
        {"neither", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        if (!c.hero) stage.heroNode = nullptr;
        if (!c.tree) stage.treeNode = nullptr;
        for (u32 elapsed : {smokeCue, smokeCue + 20, treeCue, treeCue + 500, 45000u}) updateEffectCues(elapsed);
        EXPECT_EQ(stage.smokeEmitter->getMinParticlesPerSecond(), 40u);
        EXPECT_EQ(stage.smokeEmitter->getMaxParticlesPerSecond(), 80u);
        if (c.hero) expectHeroIs(red);
        if (c.tree) {
            EXPECT_FLOAT_EQ(stage.treeNode->getScale().X, 0.2f);
        }
    }
}

}  // namespace

// ---- The show's own hero and tree -------------------------------------------------------------------

// The whole stage built from the generated run folder and driven frame by frame as the show runs it, so
// the walking hero is animated between the fade's writes.
class CuesOnTheGeneratedStage : public ::testing::Test {
protected:
    void SetUp() override {
        openNullDevice(buildDoneMs);
        inFolder(runFolder(), prepareShow);
    }
    void TearDown() override { closeNullDevice(); }

    void frameAt(u32 elapsedMs) {
        stage.device->getTimer()->setTime(timeline.startTime + elapsedMs);
        drawFrame();
    }
};

// Every vertex colour of the mesh that the hero shows at its current frame.
std::vector<video::SColor> shownHeroColours() {
    std::vector<video::SColor> colours;
    scene::IMesh* mesh = stage.heroNode->getMesh()->getMesh(s32(stage.heroNode->getFrameNr()));
    for (u32 b = 0; b < mesh->getMeshBufferCount(); ++b) {
        scene::IMeshBuffer* buffer = mesh->getMeshBuffer(b);
        for (u32 v = 0; v < buffer->getVertexCount(); ++v) {
            const u8* vertex = static_cast<const u8*>(buffer->getVertices()) +
                               v * video::getVertexPitchFromType(buffer->getVertexType());
            colours.push_back(reinterpret_cast<const video::S3DVertex*>(vertex)->Color);
        }
    }
    return colours;
}

TEST_F(CuesOnTheGeneratedStage, TheWalkingHeroTurnsRedAndTheSpinningTreeGrows) {
    ASSERT_NE(stage.heroNode, nullptr) << "Models/Brindo.X in " << runFolder();
    ASSERT_NE(stage.treeNode, nullptr) << "Models/Tree1GrassScene.X in " << runFolder();
    const u32 frameMs = 20;
    u32 elapsed = smokeCue - 10 * frameMs;
    for (; elapsed < smokeCue; elapsed += frameMs) frameAt(elapsed);
    ASSERT_FALSE(shownHeroColours().empty());
    EXPECT_FALSE(stage.treeNode->isVisible());

    frameAt(smokeCueTime + 100);
    for (video::SColor c : shownHeroColours()) ASSERT_EQ(c.color, fadeColour(220).color);
    for (int call = 1; call <= 10; ++call) frameAt(smokeCueTime + 100 + call * frameMs);
    for (int more = 0; more < 10; ++more) {  // the walk goes on; the colour stays
        frameAt(smokeCueTime + 300 + more * frameMs);
        for (video::SColor c : shownHeroColours()) ASSERT_EQ(c.color, red.color) << "frame " << stage.heroNode->getFrameNr();
    }

    for (elapsed = treeCue - frameMs; elapsed <= treeCue + 1000; elapsed += frameMs) {
        frameAt(elapsed);
        EXPECT_EQ(stage.treeNode->isVisible(), elapsed >= treeCue) << "at " << elapsed;
    }
    EXPECT_EQ(stage.treeNode->getScale(), core::vector3df(0.2f));
}
