// The show clock's zero and its hold until the music is heard.
#include "app/show_clock.h"

#include <algorithm>
#include <cstdlib>

#include "stage/stage.h"
#include "timeline/timeline.h"

namespace {
const irr::u32 askInterval = 500;  // ms of real time between answers, once the first has come
// ms: answers within one run through PulseAudio spread by up to about 15 ms either way on a loaded
// machine (bench/README.md), so two of them may differ by this much without the music having moved.
const int answerSpread = 30;
}  // namespace

ClockHold startShowClock() {
    irr::ITimer* timer = stage.device->getTimer();
    timer->tick();
    timeline.startTime = timer->getTime();
    ClockHold hold;
    hold.lastShown = timeline.startTime;
    return hold;
}

bool musicDelayDue(const ClockHold& hold, irr::u32 nowMs) {
    return hold.heldMs < 0 || nowMs - hold.lastAskedMs >= askInterval;
}

void learnMusicDelay(ClockHold& hold, int heardDelayMs, irr::u32 nowMs) {
    if (heardDelayMs < 0) return;
    hold.lastAskedMs = nowMs;
    const int change = hold.heldMs < 0 ? heardDelayMs : heardDelayMs - hold.heldMs;
    if (hold.heldMs >= 0 && std::abs(change) <= answerSpread) return;
    hold.heldMs = heardDelayMs;
    if (change >= 0) {
        hold.owed += irr::u32(change);
        return;
    }
    // Heard earlier than held: first owe less, then move the clock ahead by the rest.
    const irr::u32 earlier = irr::u32(-change);
    const irr::u32 forgiven = std::min(hold.owed, earlier);
    hold.owed -= forgiven;
    irr::ITimer* timer = stage.device->getTimer();
    timer->setTime(timer->getTime() + (earlier - forgiven));
}

void holdShowClock(ClockHold& hold) {
    irr::ITimer* timer = stage.device->getTimer();
    const irr::u32 now = timer->getTime();
    if (hold.owed > 0 && now > hold.lastShown) {
        // What has passed since the last frame pays what is owed, so the clock never falls below
        // what the last frame saw.
        const irr::u32 held = std::min(hold.owed, now - hold.lastShown);
        timer->setTime(now - held);
        hold.owed -= held;
    }
    hold.lastShown = timer->getTime();
}
