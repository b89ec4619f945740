// The stage in motion on the device timer: the cameras on their splines, the spinning panels and tree,
// the hero's walk loop and the smoke plume before and after its rates are raised.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "null_show.h"
#include "stage/stage.h"

using namespace irr;

namespace {

const u32 buildTime = 1000;     // ms on the device timer when the stage is built
const f32 closeEnough = 1e-3f;  // world units or degrees

void expectNear(const core::vector3df& actual, const core::vector3df& expected) {
    testsupport::expectNear(actual, expected, closeEnough);
}

core::vector3df mirroredInZ(const core::vector3df& v) { return core::vector3df(v.X, v.Y, -v.Z); }

// The stage built from the complete run folder with the device timer stopped at startMs, the show
// clock's zero.
void buildAt(u32 startMs) {
    testsupport::openNullDevice(startMs);
    testsupport::inFolder(testsupport::runFolder(), [startMs] { buildStage(startMs); });
}

class StageMotion : public ::testing::Test {
protected:
    void TearDown() override { testsupport::closeNullDevice(); }
};

using testsupport::expectedPathA;
const u32 pathPointCount = testsupport::expectedPathLength;
const u32 msPerPoint = 1000;

// The splines start at the show clock's zero, wherever the device timer stands then, and depend on
// nothing but the time they are given.
TEST_F(StageMotion, EachCameraStandsOnItsNextPointEverySecondAndLoopsAfterSeven) {
    buildAt(buildTime);
    for (u32 second = 0; second <= pathPointCount; ++second) {
        SCOPED_TRACE("show time " + std::to_string(second * msPerPoint) + " ms");
        animateAt(buildTime + second * msPerPoint);
        const core::vector3df& point = expectedPathA[second % pathPointCount];
        expectNear(stage.cameraA->getPosition(), point);
        expectNear(stage.cameraB->getPosition(), mirroredInZ(point));
    }
}

// Drawn frames at uneven times, with the view cut between the cameras as the timeline does: the
// inactive camera keeps moving, and neither camera's target moves with it.
TEST_F(StageMotion, CameraBIsCameraAMirroredInZAtEveryFrame) {
    buildAt(buildTime);
    const u32 frameTimes[] = {1001, 1137, 1999, 2500, 3718, 5321, 7999, 8001, 12345, 29876, 49999};
    bool cameraAActive = true;
    for (u32 t : frameTimes) {
        SCOPED_TRACE("device time " + std::to_string(t) + " ms");
        stage.smgr->setActiveCamera(cameraAActive ? stage.cameraA : stage.cameraB);
        cameraAActive = !cameraAActive;
        testsupport::drawAt(t);
        const core::vector3df a = stage.cameraA->getPosition();
        EXPECT_NEAR(a.Z, 10, closeEnough) << "cameraA keeps to the plane of its path";
        expectNear(stage.cameraB->getPosition(), mirroredInZ(a));
        expectNear(stage.cameraA->getTarget(), core::vector3df(0, 5, 0));
        expectNear(stage.cameraB->getTarget(), core::vector3df(0, 5, 0));
    }
}

// Adds up the frame-to-frame changes, each taken the short way round, so that a turn past 360 degrees
// or below 0 still counts as the turn it was. The tree turns only once it is shown, as the tree cue does.
TEST_F(StageMotion, PanelsAndShownTreeTurnAboutZByTheirOwnSpeedsInOneSecond) {
    struct SpinCase {
        const char* name;
        scene::ISceneNode* (*node)();
        f32 degreesPerSecond;
    };
    const SpinCase cases[] = {
        {"gaiaPanel1", [] { return (scene::ISceneNode*)stage.gaiaPanel1; }, 30},
        {"gaiaPanel2", [] { return (scene::ISceneNode*)stage.gaiaPanel2; }, 60},
        {"drumPanel1", [] { return (scene::ISceneNode*)stage.drumPanel1; }, -100},
        {"drumPanel2", [] { return (scene::ISceneNode*)stage.drumPanel2; }, -300},
        {"treeNode", [] { return (scene::ISceneNode*)stage.treeNode; }, -200},
    };
    const u32 step = 100;  // ms: a sixth of a turn at most, so the short way round is the way it went
    buildAt(buildTime);
    ASSERT_NE(stage.treeNode, nullptr);
    stage.treeNode->setVisible(true);

    std::vector<core::vector3df> start, previous;
    for (const SpinCase& c : cases) start.push_back(c.node()->getRotation());
    previous = start;
    std::vector<f32> turned(std::size(cases), 0);
    for (u32 t = buildTime + step; t <= buildTime + 1000; t += step) {
        animateAt(t);
        for (size_t i = 0; i < std::size(cases); ++i) {
            const core::vector3df now = cases[i].node()->getRotation();
            turned[i] += std::remainder(now.Z - previous[i].Z, 360.0f);
            previous[i] = now;
        }
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_NEAR(turned[i], cases[i].degreesPerSecond, 0.05f);
        EXPECT_NEAR(previous[i].X, start[i].X, closeEnough) << "it keeps its tilt";
        EXPECT_NEAR(previous[i].Y, start[i].Y, closeEnough);
    }
}

TEST_F(StageMotion, HeroWalksFramesZeroToTwentyOverAndOver) {
    buildAt(buildTime);
    ASSERT_NE(stage.heroNode, nullptr);
    const u32 frameStep = 40;     // ms
    const u32 walkedMs = 10000;   // ms
    const u32 walkCycleMs = 800;  // 20 frames at the engine's 25 frames a second for .X models
    f32 previous = stage.heroNode->getFrameNr();
    u32 restarts = 0;
    for (u32 t = buildTime + frameStep; t <= buildTime + walkedMs; t += frameStep) {
        testsupport::drawAt(t);
        const f32 frame = stage.heroNode->getFrameNr();
        ASSERT_GE(frame, 0) << "at " << t << " ms";
        ASSERT_LE(frame, 20) << "at " << t << " ms";
        if (frame < previous) ++restarts;
        previous = frame;
    }
    // The walk starts again at frame 0 once a cycle: 12.5 cycles in the 10 s, so 12 or 13 restarts as the
    // samples fall; a walk at another speed, or one that stops, gives another count.
    EXPECT_GE(restarts, walkedMs / walkCycleMs);
    EXPECT_LE(restarts, walkedMs / walkCycleMs + 1);
}

class SmokePlume : public StageMotion {
protected:
    void SetUp() override {
        buildAt(buildTime);
        recorder = new testsupport::ParticleRecorder;
        stage.smokeSystem->addAffector(recorder);
        recorder->drop();  // the system holds it from here on
    }
    // Draws a frame every frameStep ms for duration ms after the last frame drawn.
    void drawFor(u32 duration) {
        for (u32 end = now + duration; now < end;) testsupport::drawAt(now += frameStep);
    }

    const u32 frameStep = 16;  // ms
    u32 now = buildTime;
    testsupport::ParticleRecorder* recorder = nullptr;
};

TEST_F(SmokePlume, StaysEmptyFrameAfterFrameWhileBothRatesAreZero) {
    drawFor(5000);
    EXPECT_GT(recorder->frames, 300u) << "the system ran on the frames drawn";
    EXPECT_EQ(recorder->mostAlive, 0u);
}

// The rates are raised as the smoke cue raises them.
TEST_F(SmokePlume, ParticlesAreBornInTheEmitterRangesOnceTheRatesAreRaised) {
    const u32 minRate = 40, maxRate = 80;  // particles per second, as the smoke cue sets them
    const u32 seconds = 5;
    drawFor(500);
    startSmoke(now, minRate, maxRate);
    drawFor(seconds * 1000);

    // The null device's clock and the engine's random numbers repeat from run to run: no noise to allow
    // for beyond the rates' own range (330 were born here).
    ASSERT_GE(recorder->newborn.size(), minRate * seconds);
    ASSERT_LE(recorder->newborn.size(), maxRate * seconds);
    u32 shortestLife = 0xFFFFFFFF, longestLife = 0;
    for (const scene::SParticle& p : recorder->newborn) {
        const u32 life = p.endTime - p.startTime;
        shortestLife = std::min(shortestLife, life);
        longestLife = std::max(longestLife, life);
        ASSERT_GE(p.startSize.Width, 5.0f);
        ASSERT_LE(p.startSize.Width, 6.0f);
        ASSERT_GE(p.startSize.Height, 5.0f);
        ASSERT_LE(p.startSize.Height, 6.0f);
        // Born in the box beside the hero, in world space, rising straight up (by up to a frame's time
        // since its birth), white and transparent.
        ASSERT_TRUE(core::aabbox3df(0.9f, 0, -0.1f, 1.1f, 5 + 0.02f * frameStep, 0.1f).isPointInside(p.pos))
            << p.pos.X << ", " << p.pos.Y << ", " << p.pos.Z;
        ASSERT_EQ(p.vector, core::vector3df(0, 0.02f, 0));
        ASSERT_EQ(p.startColor, video::SColor(0, 255, 255, 255));
    }
    EXPECT_GE(shortestLife, 160u);
    EXPECT_LE(longestLife, 500u);
    EXPECT_LT(shortestLife, 200u) << "lifetimes spread over the whole range";
    EXPECT_GT(longestLife, 450u) << "lifetimes spread over the whole range";
}

// What the plume holds at one moment: every particle still alive then, where the frame's ageing puts it,
// in the order of birth. Changes nothing.
struct PlumeAtMoment : public scene::IParticleAffector {
    explicit PlumeAtMoment(u32 moment) : moment(moment) {}
    void affect(u32 now, scene::SParticle* particles, u32 count) override {
        if (now == moment) {
            for (u32 i = 0; i < count; ++i) {
                if (particles[i].endTime < now) continue;  // removed in this frame, never drawn
                scene::SParticle p = particles[i];
                p.pos += p.vector * f32(now - lastFrame);
                seen.push_back(p);
            }
            std::sort(seen.begin(), seen.end(), [](const scene::SParticle& a, const scene::SParticle& b) {
                return a.startTime != b.startTime ? a.startTime < b.startTime : a.pos.Y < b.pos.Y;
            });
        }
        lastFrame = now;
    }
    scene::E_PARTICLE_AFFECTOR_TYPE getType() const override { return scene::EPAT_NONE; }

    const u32 moment;
    u32 lastFrame = 0;
    std::vector<scene::SParticle> seen;
};

// The plume started at a moment holds, at a later moment, the same particles in the same places (to
// float rounding of the frames' steps) with the same colours, whatever the first frame after the start
// and whatever the frame rate: the same smoke as at 60 frames a second.
TEST_F(SmokePlume, AtAMomentTheSameParticlesAtAnyFrameRateAndFirstFrame) {
    const u32 start = buildTime + 500;  // device ms
    const u32 moments[] = {start + 200, start + 1000, start + 2400};
    struct Run {
        u32 firstOffset;  // ms after the start
        u32 frameMs;
    };
    const Run runs[] = {{17, 17}, {1, 4}, {90, 4}, {362, 17}, {1, 200}, {200, 200}, {362, 50}};
    std::vector<std::vector<scene::SParticle>> atSixty;
    for (const Run& run : runs) {
        SCOPED_TRACE("first frame +" + std::to_string(run.firstOffset) + " ms, frames of " +
                     std::to_string(run.frameMs) + " ms");
        for (size_t m = 0; m < std::size(moments); ++m) {
            SCOPED_TRACE("at " + std::to_string(moments[m] - start) + " ms");
            TearDown();
            SetUp();
            now = buildTime;
            PlumeAtMoment* plume = new PlumeAtMoment(moments[m]);
            stage.smokeSystem->addAffector(plume);
            plume->drop();
            drawFor(start - now);
            startSmoke(start, 40, 80);
            std::vector<u32> times;
            for (u32 t = start + run.firstOffset; t < moments[m]; t += run.frameMs) times.push_back(t);
            times.push_back(moments[m]);
            for (u32 t : times) testsupport::drawAt(t);
            ASSERT_FALSE(plume->seen.empty());
            if (atSixty.size() <= m) {  // the first run, at 60 fps, is the one the others must match
                atSixty.push_back(plume->seen);
                continue;
            }
            const std::vector<scene::SParticle>& expected = atSixty[m];
            ASSERT_EQ(plume->seen.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i) {
                const scene::SParticle& a = plume->seen[i];
                const scene::SParticle& e = expected[i];
                EXPECT_EQ(a.startTime, e.startTime);
                EXPECT_EQ(a.endTime, e.endTime);
                testsupport::expectNear(a.pos, e.pos, 1e-4f);
                EXPECT_EQ(a.color, e.color);
                EXPECT_EQ(a.size, e.size);
            }
        }
    }
}

}  // namespace
