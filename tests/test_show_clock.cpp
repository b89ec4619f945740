// The show clock: it waits at zero until the music is heard, follows the heard delay (slewing to a later
// correction, never going back), draws each frame for the moment it is presented; and the show's
// preparation leaves the stage at the clock's zero as it was built.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/show_clock.h"
#include "null_show.h"

using namespace irr;
using namespace testsupport;

namespace {

const std::int64_t ms = 1000;  // µs

struct Frame {
    std::int64_t readMs;    // steady time of the frame's reading, ms after the music was started
    std::int64_t heardMs;   // the sound layer's answer in this frame: -1 while it cannot tell
    std::int64_t leadMs;    // how long the frame then took to be presented
    std::int64_t shownUs;   // the show time the frame is drawn for
};

struct Case {
    const char* what;
    std::vector<Frame> frames;
};

TEST(ShowClock, FollowsTheMusicAsHeardAndDrawsEachFrameForItsPresentation) {
    const std::int64_t startedUs = 5000 * ms;  // any steady time
    const Case cases[] = {
        {"waits at zero until heard, then counts from the heard moment",
         {{10, -1, 0, 0}, {20, -1, 0, 0}, {30, 40, 0, 0}, {57, 40, 0, 17 * ms}, {90, 40, 0, 50 * ms}}},
        {"heard as mixed: counts from the start",
         {{0, 0, 0, 0}, {17, 0, 0, 17 * ms}, {34, 0, 0, 34 * ms}}},
        {"drawn for the presentation: the median lead of the recent frames is added",
         {{0, 0, 10, 0}, {20, 0, 10, 30 * ms}, {40, 0, 30, 50 * ms}, {60, 0, 10, 70 * ms}, {80, 0, 10, 90 * ms}}},
        {"a later delay slews the clock: a twentieth of the real time per frame, never a freeze",
         {{100, 0, 0, 100 * ms}, {120, 60, 0, 119 * ms}, {140, 60, 0, 138 * ms}, {160, 60, 0, 157 * ms}}},
        {"an earlier delay slews it ahead",
         {{100, 60, 0, 40 * ms}, {120, 0, 0, 61 * ms}, {140, 0, 0, 82 * ms}}},
        {"the slew ends at the delay heard",
         {{100, 0, 0, 100 * ms}, {300, 2, 0, 298 * ms}, {400, 2, 0, 398 * ms}}},
        {"never backwards, whatever the lead does",
         {{0, 0, 40, 0}, {20, 0, 40, 60 * ms}, {21, 0, 0, 61 * ms}, {22, 0, 0, 62 * ms}, {23, 0, 0, 63 * ms},
          {24, 0, 0, 63 * ms}, {25, 0, 0, 63 * ms}, {100, 0, 0, 100 * ms}}},
        {"music never heard: after 2 s the clock counts from there, and slews when it is heard",
         {{1990, -1, 0, 0}, {2010, -1, 0, 0}, {2030, -1, 0, 20 * ms}, {2050, 2100, 0, 39 * ms}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShowClock clock = startShowClock(startedUs);
        for (size_t i = 0; i < c.frames.size(); ++i) {
            const Frame& frame = c.frames[i];
            const std::int64_t readUs = startedUs + frame.readMs * ms;
            learnHeardDelay(clock, frame.heardMs < 0 ? -1 : frame.heardMs * ms);
            EXPECT_EQ(frameShowTimeUs(clock, readUs), frame.shownUs) << "frame " << i + 1;
            learnFrameLead(clock, readUs, readUs + frame.leadMs * ms);
        }
    }
}

TEST(ShowClock, ExpectsTheMedianOfTheRecentFramesLeads) {
    struct LeadCase {
        const char* what;
        std::vector<std::int64_t> leadsMs;
        std::int64_t expectedMs;
    };
    const LeadCase cases[] = {
        {"none yet", {}, 0},
        {"one long frame among short ones does not count", {10, 10, 90, 10, 10}, 10},
        {"only the latest frames count", {90, 90, 90, 90, 90, 90, 90, 90, 12, 12, 12, 12, 12}, 12},
    };
    for (const LeadCase& c : cases) {
        SCOPED_TRACE(c.what);
        ShowClock clock = startShowClock(0);
        for (std::int64_t lead : c.leadsMs) learnFrameLead(clock, 0, lead * ms);
        EXPECT_EQ(expectedFrameLeadUs(clock), c.expectedMs * ms);
    }
}

// The show is prepared as the live show and the capture prepare it: the stage is built on a stopped
// device timer and rehearsed, and the show clock's zero comes after; the rehearsal leaves no trace.
class PreparedShow : public ::testing::Test {
protected:
    void SetUp() override {
        // A device whose timer runs, as the show's does until the show stops it.
        useDevice(createDevice(video::EDT_NULL, core::dimension2d<u32>(1024, 768)));
        timeline = Timeline{};
        inFolder(runFolder(), prepareShow);
    }
    void TearDown() override { closeNullDevice(); }
};

TEST_F(PreparedShow, TheStageStandsAsBuiltAtTheShowClocksZero) {
    ITimer* timer = stage.device->getTimer();
    EXPECT_TRUE(timer->isStopped()) << "only the show's frames move the device timer";
    EXPECT_EQ(timer->getTime(), timeline.startTime);
    EXPECT_EQ(stage.smgr->getActiveCamera(), stage.cameraA);
    ASSERT_NE(stage.treeNode, nullptr);
    EXPECT_FALSE(stage.treeNode->isVisible());
    EXPECT_EQ(stage.treeNode->getScale(), core::vector3df(0));
    EXPECT_EQ(stage.smokeEmitter->getMinParticlesPerSecond(), 0u);
    EXPECT_EQ(stage.smokeEmitter->getMaxParticlesPerSecond(), 0u);
    EXPECT_FALSE(timeline.cues.smokeStarted);
    EXPECT_FALSE(timeline.titleShown);
    const core::vector3df builtRotations[] = {{90, 0, 0}, {90, 0, 0}, {270, 0, 0}, {270, 0, 0}, {270, 0, 0}};
    const scene::ISceneNode* turning[] = {stage.gaiaPanel1, stage.gaiaPanel2, stage.drumPanel1, stage.drumPanel2,
                                          stage.treeNode};
    for (size_t i = 0; i < std::size(turning); ++i)
        expectNear(turning[i]->getRotation(), builtRotations[i], 1e-4f);  // no turn before the zero

    // The first frame at the zero: the cameras on their paths' first points, no smoke left over.
    ParticleRecorder* recorder = new ParticleRecorder;
    stage.smokeSystem->addAffector(recorder);
    recorder->drop();
    composeFrameAt(0);
    stage.driver->endScene();
    composeFrameAt(20);
    stage.driver->endScene();
    expectNear(stage.cameraA->getPosition(), expectedPathA[0], 0.05f);
    EXPECT_EQ(recorder->mostAlive, 0u) << "the rehearsal's smoke is gone";
}

}  // namespace
