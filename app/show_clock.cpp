// The show clock's zero and its hold until the music is heard.
#include "app/show_clock.h"

#include <algorithm>

#include "stage/stage.h"
#include "timeline/timeline.h"

ClockHold startShowClock() {
    irr::ITimer* timer = stage.device->getTimer();
    timer->tick();
    timeline.startTime = timer->getTime();
    ClockHold hold;
    hold.lastShown = timeline.startTime;
    return hold;
}

void learnMusicDelay(ClockHold& hold, int heardDelayMs) {
    if (hold.learned || heardDelayMs < 0) return;
    hold.owed = irr::u32(heardDelayMs);
    hold.learned = true;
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
