// The show clock: follows the music as heard, slews to corrections and never runs backwards.
#include "app/show_clock.h"

#include <algorithm>
#include <chrono>

namespace {
// How far a correction may change the clock's pace: 1/20 (the clock runs at 95 % to 105 % of real time
// while it catches up), too little to be seen in the picture's motion; a 40 ms correction takes 0.8 s.
const std::int64_t slewDivisor = 20;
// The longest a frame is held for a change: a frame at ten frames a second, the slowest pace that still
// reads as motion. An expected frame longer than that is a stall taken for the pace (a window frozen for
// seconds in the show's first frames); holding for it would freeze the picture and keep an ending waiting.
const std::int64_t longestHoldUs = 100000;
// The longest the clock waits at zero for the music to be heard (an output that takes the music and
// never plays it); it then counts from there on its own.
const std::int64_t heardWaitLimitUs = 2000000;

// The median of a ring of the latest framesKept values, of which seen were ever written; 0 before the first.
std::int64_t recentMedianUs(const std::int64_t (&ring)[framesKept], int seen) {
    const int count = std::min(seen, framesKept);
    if (count == 0) return 0;
    std::int64_t recent[framesKept];
    std::copy(ring, ring + count, recent);
    std::nth_element(recent, recent + count / 2, recent + count);
    return recent[count / 2];
}

// The delay the clock counts by: the music as heard, or else the end of the wait at zero (-1 before it).
std::int64_t followedDelayUs(const ShowClock& clock) {
    return clock.heardDelayUs != notHeardUs ? clock.heardDelayUs : clock.ownDelayUs;
}
}  // namespace

std::int64_t steadyNowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ShowClock startShowClock(std::int64_t musicStartedUs) {
    ShowClock clock;
    clock.musicStartedUs = musicStartedUs;
    clock.lastReadUs = musicStartedUs;
    return clock;
}

std::int64_t expectedFrameLeadUs(const ShowClock& clock) { return recentMedianUs(clock.leadsUs, clock.leadsSeen); }

std::int64_t expectedFrameGapUs(const ShowClock& clock) { return recentMedianUs(clock.gapsUs, clock.gapsSeen); }

std::int64_t frameShowTimeUs(ShowClock& clock, std::int64_t readUs, std::int64_t heardDelayUs) {
    const std::int64_t sinceLastRead = std::max<std::int64_t>(0, readUs - clock.lastReadUs);
    clock.lastReadUs = readUs;
    // The music heard at last after the clock began to count on its own: one jump, then in time, rather
    // than seconds of slewing out of time.
    const bool heardAfterWait = heardDelayUs != notHeardUs && clock.heardDelayUs == notHeardUs && clock.ownDelayUs >= 0;
    if (heardDelayUs != notHeardUs) clock.heardDelayUs = heardDelayUs;
    if (clock.heardDelayUs == notHeardUs && clock.ownDelayUs < 0) {
        const std::int64_t waitedUs = readUs - clock.musicStartedUs;
        if (waitedUs < heardWaitLimitUs) return clock.lastShownUs;  // the music is not heard yet: wait at zero
        clock.ownDelayUs = waitedUs;
    }

    const std::int64_t targetUs = expectedFrameLeadUs(clock) + expectedFrameGapUs(clock) / 2 - followedDelayUs(clock);
    if (clock.lastShownUs == 0 || heardAfterWait) {
        clock.offsetUs = targetUs;  // nothing has been seen to move yet, or the one jump
    } else {
        // Lead and delay together move the drawn-for moment by at most a twentieth of the real time passed.
        const std::int64_t maxStep = sinceLastRead / slewDivisor;
        clock.offsetUs += std::clamp(targetUs - clock.offsetUs, -maxStep, maxStep);
    }
    const std::int64_t showUs = readUs - clock.musicStartedUs + clock.offsetUs;
    clock.lastShownUs = std::max(clock.lastShownUs, showUs);
    return clock.lastShownUs;
}

std::int64_t holdForChangeUs(const ShowClock& clock, std::int64_t showUs, std::int64_t nextChangeUs) {
    const std::int64_t gapUs = expectedFrameGapUs(clock);
    const std::int64_t presentedUs = showUs - gapUs / 2;  // show time as the frame reaches the screen
    if (gapUs == 0 || presentedUs >= nextChangeUs || nextChangeUs >= presentedUs + gapUs) return 0;
    return std::min(nextChangeUs - presentedUs, longestHoldUs);
}

void learnFramePresented(ShowClock& clock, std::int64_t readUs, std::int64_t presentedUs) {
    clock.leadsUs[clock.leadsSeen % framesKept] = std::max<std::int64_t>(0, presentedUs - readUs);
    ++clock.leadsSeen;
    if (clock.lastPresentedUs >= 0) {
        clock.gapsUs[clock.gapsSeen % framesKept] = std::max<std::int64_t>(0, presentedUs - clock.lastPresentedUs);
        ++clock.gapsSeen;
    }
    clock.lastPresentedUs = presentedUs;
}

std::int64_t showTimeAtUs(const ShowClock& clock, std::int64_t steadyUs) {
    const std::int64_t delayUs = followedDelayUs(clock);
    if (delayUs < 0) return clock.lastShownUs;
    return steadyUs - clock.musicStartedUs - delayUs;
}
