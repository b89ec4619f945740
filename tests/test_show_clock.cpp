// The show clock: it waits at zero until the music is heard, draws each frame for the middle of its time
// on the screen on the music as heard, slews to changes of the delay and the lead; and the show's preparation
// leaves the stage at the clock's zero as it was built.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "app/show_clock.h"
#include "null_show.h"

using namespace irr;
using namespace testsupport;

namespace {

const std::int64_t ms = 1000;  // µs

// The sound layer cannot tell yet (in a stretch's heardMs).
const std::int64_t unheard = std::numeric_limits<std::int64_t>::min();

// Frames alike, one after the other: each read frameMs after the one before, presented leadMs after its
// reading, the sound layer answering heardMs (or unheard).
struct Stretch {
    int frames;
    std::int64_t frameMs, leadMs, heardMs;
};

struct Expected {
    int frame;            // counted from 0
    std::int64_t shownUs;  // the show time it is drawn for
};

struct ClockRun {
    const char* what;
    std::vector<Stretch> stretches;
    std::vector<Expected> expected;
    int unboundFrom = -1, unboundTo = -1;  // frames allowed off the pace bound: the one jump (or hold) after the wait
};

// The clock's frame-by-frame decisions on scripted readings and presentations. Every run is also held to
// the pace bound: once the clock has left zero, from one frame to the next the drawn-for moment moves by
// the real time between their readings, give or take a twentieth of it (so never stands still and never
// goes back).
TEST(ShowClock, DrawsEachFrameForItsMomentOnTheMusicAsHeard) {
    const std::int64_t startedUs = 5000 * ms;  // any steady time
    const ClockRun runs[] = {
        {"steady 16 ms frames: at zero until heard (40 ms), then each frame for the middle of its 16 ms on screen",
         {{100, 16, 16, 40}},
         {{0, 0}, {1, 0}, {2, 16 * ms}, {3, 32 * ms}, {99, 1568 * ms}}},
        {"90 ms frames: the first for its presentation, before a time on screen is known; then half a frame "
         "later, slewed in by 4.5 ms a frame",
         {{60, 90, 90, 40}},
         {{0, 0}, {1, 140 * ms}, {2, 234500}, {11, 1085 * ms}, {12, 1175 * ms}, {59, 5405 * ms}}},
        {"a 362 ms stall just before the 12 s cue: the next frame is drawn for its own time on screen",
         {{750, 16, 16, 40}, {1, 362, 362, 40}, {20, 16, 16, 40}},
         {{749, 11968 * ms}, {750, 11984 * ms}, {751, 12346 * ms}, {752, 12362 * ms}}},
        {"the title's 50 ms frames after 16 ms ones, then 16 ms again: lead and time on screen slew both ways",
         {{1875, 16, 16, 40}, {40, 50, 50, 40}, {200, 16, 16, 40}},
         {{1875, 29984 * ms},
          {1878, 30134 * ms},   // the long frames are not yet the median
          {1879, 30186500},     // lead and half a frame grow by 2.5 ms a frame...
          {1898, 31184 * ms},
          {1899, 31235 * ms},   // ...to the long frames' whole lead and half their time on screen
          {1914, 31985 * ms},
          {1919, 32099 * ms},   // the short frames are not yet the median
          {1920, 32114200},     // they shrink by 0.8 ms a frame, the clock still moving
          {1982, 33056600},
          {1983, 33072 * ms},
          {1984, 33088 * ms}}},
        {"a heard delay that moves 40 ms later, then back: slewed by 0.8 ms a frame",
         {{100, 16, 16, 40}, {100, 16, 16, 80}, {100, 16, 16, 40}},
         {{99, 1568 * ms}, {100, 1583200}, {149, 2328 * ms}, {150, 2344 * ms}, {200, 3144800}, {249, 3968 * ms}}},
        {"an output that runs ahead of the steady clock: a heard delay that falls from 40 ms to 20 ms below zero "
         "is slewed to by 0.8 ms a frame, not taken for no answer",
         {{100, 16, 16, 40}, {100, 16, 16, -20}},
         {{99, 1568 * ms}, {100, 1584800}, {174, 2828 * ms}, {199, 3228 * ms}}},
        {"a server that never answers: at zero until the sound layer falls back to the mixing (30 ms)",
         {{65, 16, 16, unheard}, {20, 16, 16, 30}},
         {{64, 0}, {65, 1034 * ms}, {66, 1050 * ms}}},
        {"the music never heard: after 2 s the clock counts on its own",
         {{200, 16, 16, unheard}},
         {{124, 0}, {125, 24 * ms}, {187, 1016 * ms}, {199, 1208 * ms}}},
        {"heard at last, 100 ms after its start: one jump forward, then in time",
         {{188, 16, 16, unheard}, {20, 16, 16, 100}},
         {{187, 1016 * ms}, {188, 2932 * ms}, {189, 2948 * ms}},
         188, 188},
        {"heard at last, 2.5 s after its start: the clock holds until the music reaches it, then in time",
         {{188, 16, 16, unheard}, {40, 16, 16, 2500}},
         {{187, 1016 * ms}, {188, 1016 * ms}, {218, 1016 * ms}, {219, 1028 * ms}, {220, 1044 * ms}},
         188, 219},
    };
    for (const ClockRun& run : runs) {
        SCOPED_TRACE(run.what);
        ShowClock clock = startShowClock(startedUs);
        std::vector<std::int64_t> reads, shown;
        std::int64_t readUs = startedUs;
        for (const Stretch& stretch : run.stretches) {
            for (int i = 0; i < stretch.frames; ++i) {
                reads.push_back(readUs);
                shown.push_back(frameShowTimeUs(clock, readUs, stretch.heardMs == unheard ? notHeardUs : stretch.heardMs * ms));
                learnFramePresented(clock, readUs, readUs + stretch.leadMs * ms);
                readUs += stretch.frameMs * ms;
            }
        }
        for (const Expected& e : run.expected) EXPECT_EQ(shown.at(e.frame), e.shownUs) << "frame " << e.frame;
        for (size_t i = 1; i < shown.size(); ++i) {
            EXPECT_GE(shown[i], shown[i - 1]) << "backwards at frame " << i;
            const bool unbound = int(i) >= run.unboundFrom && int(i) <= run.unboundTo;
            if (shown[i - 1] == 0 || unbound) continue;
            const std::int64_t realUs = reads[i] - reads[i - 1];
            EXPECT_LE(std::abs(shown[i] - shown[i - 1] - realUs), realUs / 20) << "off pace at frame " << i;
        }
    }
}

// Frames read every readEveryMs, each presented after the lead given: the expected lead is the median of
// the recent leads, the expected time on screen the median of the recent times between presentations.
TEST(ShowClock, ExpectsTheMedianOfTheRecentFramesLeadsAndTimesOnScreen) {
    struct RecentCase {
        const char* what;
        std::int64_t readEveryMs;
        std::vector<std::int64_t> leadsMs;
        std::int64_t leadMs, onScreenMs;
    };
    const RecentCase cases[] = {
        {"none yet", 20, {}, 0, 0},
        {"one frame: its lead, no time on screen yet", 20, {15}, 15, 0},
        {"one long frame among short ones does not count", 20, {10, 10, 90, 10, 10}, 10, 20},
        {"only the latest frames count", 20, {90, 90, 90, 90, 90, 90, 90, 90, 12, 12, 12, 12, 12}, 12, 20},
        {"frames that take longer each time stay on screen longer than they are read apart", 20,
         {10, 20, 30, 40, 50}, 30, 30},
    };
    for (const RecentCase& c : cases) {
        SCOPED_TRACE(c.what);
        ShowClock clock = startShowClock(0);
        std::int64_t readMs = 0;
        for (std::int64_t lead : c.leadsMs) {
            learnFramePresented(clock, readMs * ms, (readMs + lead) * ms);
            readMs += c.readEveryMs;
        }
        EXPECT_EQ(expectedFrameLeadUs(clock), c.leadMs * ms);
        EXPECT_EQ(expectedFrameGapUs(clock), c.onScreenMs * ms);
    }
}

// With frames 20 ms apart on the screen, each drawn for the middle of its time there, a frame drawn for a
// moment reaches the screen 10 ms before it. The frame that would show a change first, or the last one
// before it when the next would reach the screen after it, is held until it reaches the screen on it.
TEST(ShowClock, HoldsTheFrameThatFirstShowsAChangeUntilItReachesTheScreenOnIt) {
    struct HoldCase {
        const char* what;
        std::int64_t drawnForMs;  // against the change at 2000 ms
        std::int64_t holdMs;
    };
    const std::int64_t changeMs = 2000;
    const HoldCase cases[] = {
        {"the next frame too reaches the screen before the change", changeMs - 15, 0},
        {"the next frame would reach it exactly on the change", changeMs - 10, 0},
        {"the next frame would reach it 5 ms late: this one is held 15 ms", changeMs - 5, 15},
        {"this frame would show the change 5 ms early: held 5 ms", changeMs + 5, 5},
        {"this frame reaches the screen on the change", changeMs + 10, 0},
        {"the change is on the screen already", changeMs + 25, 0},
    };
    ShowClock steady = startShowClock(0);
    for (std::int64_t frame = 0; frame < framesKept; ++frame)
        learnFramePresented(steady, frame * 20 * ms, (frame * 20 + 8) * ms);
    ASSERT_EQ(expectedFrameGapUs(steady), 20 * ms);
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(holdForChangeUs(steady, c.drawnForMs * ms, changeMs * ms), c.holdMs * ms);
    }
    EXPECT_EQ(holdForChangeUs(startShowClock(0), (changeMs - 5) * ms, changeMs * ms), 0)
        << "no frame presented yet: nothing is known of their time on the screen";

    // The window frozen for 2.5 s between the first frames (seen when a desktop stops the show's process
    // for a moment): the stall is, for now, the frames' expected time on the screen, and frames up to
    // 2.5 s before a change were held until it, the picture frozen and an end asked meanwhile kept waiting.
    ShowClock stalled = startShowClock(0);
    learnFramePresented(stalled, 0, 16 * ms);
    learnFramePresented(stalled, 16 * ms, 2516 * ms);
    learnFramePresented(stalled, 2516 * ms, 2532 * ms);
    ASSERT_GE(expectedFrameGapUs(stalled), 2500 * ms);
    EXPECT_EQ(holdForChangeUs(stalled, (changeMs - 10) * ms, changeMs * ms), 100 * ms)
        << "held at most a frame of ten frames a second";
    EXPECT_EQ(holdForChangeUs(stalled, (changeMs - 1200) * ms, changeMs * ms), 100 * ms);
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
