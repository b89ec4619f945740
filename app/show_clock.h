// The show clock's zero and its hold: the device timer, which the timeline reads, counts from the start of
// the music as it is heard.
#pragma once

#include <irrlicht.h>

// How far the show clock is still to be held back for the music to be heard.
struct ClockHold {
    bool learned = false;    // the sound layer has said when the music is heard
    irr::u32 owed = 0;       // ms the clock is still to be held back
    irr::u32 lastShown = 0;  // device timer (ms) that the last frame saw
};

// Sets the show clock's zero to now: advances the device timer to the present (it moves only when the
// engine ticks it, so until then it shows the moment the device was created) and reads it into
// startTime. The music is started right after.
ClockHold startShowClock();

// Takes how long after its start the music is heard (ms), once the sound layer knows (-1 until then).
void learnMusicDelay(ClockHold& hold, int heardDelayMs);

// Called in every frame before it is drawn, after the engine has ticked the timer: the device timer
// stands still until it has been held back by the music's delay, so that the show clock counts from the
// music as heard. It is held by not letting it advance, never moved back.
void holdShowClock(ClockHold& hold);
