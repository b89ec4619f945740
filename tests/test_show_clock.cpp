// The show clock's zero and its hold until the music is heard, on the engine's null device: building the
// stage does not count on the clock, and a delay the sound layer reports holds the clock back by exactly
// that much without ever turning it back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/show_clock.h"
#include "null_show.h"

using namespace irr;
using namespace testsupport;

namespace {

TEST(ShowClockZero, BuildingTheStageDoesNotCountOnTheShowClock) {
    // A device whose timer runs, as the show's does; it moves only when ticked.
    useDevice(createDevice(video::EDT_NULL, core::dimension2d<u32>(1024, 768)));
    timeline = Timeline{};
    const u32 created = stage.device->getTimer()->getTime();
    const auto buildBegins = std::chrono::steady_clock::now();
    inFolder(runFolder(), [] { buildStage(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // at least this long, however fast the build
    const auto built = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - buildBegins);

    startShowClock();
    // The zero is at least as late as the building took (the timer counts in whole ms, hence the 1).
    EXPECT_GE(timeline.startTime - created + 1, u32(built.count()));
    closeNullDevice();
}

class ShowClockHold : public ::testing::Test {
protected:
    void SetUp() override { openNullDevice(startMs); }
    void TearDown() override { closeNullDevice(); }

    const u32 startMs = 5000;  // device timer when the music starts
};

TEST_F(ShowClockHold, TheClockStandsStillUntilHeldBackByTheMusicsDelay) {
    struct Frame {
        u32 ms;         // real time since the frame before, by which the engine advances the timer
        int delay;      // what the sound layer reports in this frame: -1 while it cannot tell
        u32 shownMs;    // the show clock that the frame then sees
    };
    struct Case {
        const char* what;
        std::vector<Frame> frames;
    };
    const Case cases[] = {
        {"no delay known: the clock runs", {{17, -1, 17}, {17, -1, 34}, {17, -1, 51}}},
        {"heard as mixed: the clock runs", {{17, 0, 17}, {17, 0, 34}, {17, 0, 51}}},
        {"40 ms learned in the second frame: held three frames, then 40 ms behind",
         {{17, -1, 17}, {17, 40, 17}, {17, 40, 17}, {17, 40, 28}, {17, 40, 45}}},
        {"learned in the first frame", {{10, 25, 0}, {10, 25, 0}, {10, 25, 5}, {10, 25, 15}}},
        {"a long frame pays the whole delay at once", {{17, -1, 17}, {300, 118, 199}, {17, 118, 216}}},
        {"later answers within their spread change nothing", {{17, 40, 0}, {17, 60, 0}, {17, 20, 11}, {17, 40, 28}}},
        {"the music falls 300 ms behind: the clock stands still 300 ms more",
         {{17, 0, 17}, {17, 0, 34}, {17, 300, 34}, {300, 300, 51}, {17, 300, 68}}},
        {"heard earlier than held, while still holding: less is held",
         {{17, 100, 0}, {17, 100, 0}, {100, 40, 94}, {17, 40, 111}}},
        {"heard earlier than held, after holding: the clock moves ahead",
         {{17, 50, 0}, {100, 50, 67}, {17, 10, 124}, {17, 10, 141}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        timeline = Timeline{};
        ITimer* timer = stage.device->getTimer();
        timer->setTime(startMs);
        ClockHold hold = startShowClock();
        u32 previous = 0;
        u32 real = 0;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            const Frame& frame = c.frames[i];
            real += frame.ms;
            timer->setTime(timer->getTime() + frame.ms);  // the engine's tick in run()
            learnMusicDelay(hold, frame.delay, real);
            holdShowClock(hold);
            const u32 shown = timer->getTime() - timeline.startTime;
            EXPECT_EQ(shown, frame.shownMs) << "frame " << i + 1;
            EXPECT_GE(shown, previous) << "frame " << i + 1 << ": the clock went back";
            previous = shown;
        }
    }
}

TEST_F(ShowClockHold, TheSoundLayerIsAskedEveryFrameUntilItAnswersThenTwiceASecond) {
    ClockHold hold = startShowClock();
    EXPECT_TRUE(musicDelayDue(hold, 10));
    learnMusicDelay(hold, -1, 10);
    EXPECT_TRUE(musicDelayDue(hold, 27)) << "no answer yet";
    learnMusicDelay(hold, 60, 27);
    EXPECT_FALSE(musicDelayDue(hold, 44));
    EXPECT_FALSE(musicDelayDue(hold, 526));
    EXPECT_TRUE(musicDelayDue(hold, 527));
}

}  // namespace
