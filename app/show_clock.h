// The show clock's zero and its hold: the device timer, which the timeline reads, counts from the start of
// the music as it is heard.
#pragma once

#include <irrlicht.h>

// How far the show clock is held back for the music to be heard, and what is still to be held.
struct ClockHold {
    int heldMs = -1;          // the music's delay the clock follows; -1 until the sound layer knows it
    irr::u32 owed = 0;        // ms the clock is still to be held back by
    irr::u32 lastShown = 0;   // device timer (ms) that the last frame saw
    irr::u32 lastAskedMs = 0; // real time (ms) of the last answer taken
};

// Sets the show clock's zero to now: advances the device timer to the present (it moves only when the
// engine ticks it, so until then it shows the moment the device was created) and reads it into
// startTime. The music is started right after.
ClockHold startShowClock();

// Whether to ask the sound layer again at real time nowMs: in every frame until it has answered, then
// every askInterval, to follow the music when the output falls behind (an underrun delays it for good).
bool musicDelayDue(const ClockHold& hold, irr::u32 nowMs);

// Takes the sound layer's answer at real time nowMs: how long after its start the music is heard (ms;
// -1 while it cannot tell). The first answer is held in full; a later one only when it differs from what
// is held by more than the spread of its answers, the hold growing by the difference, or shrinking, the
// clock then moving ahead.
void learnMusicDelay(ClockHold& hold, int heardDelayMs, irr::u32 nowMs);

// Called in every frame before it is drawn, after the engine has ticked the timer: the device timer
// stands still while a hold is owed, so that the show clock counts from the music as heard. It is held
// by not letting it advance, never moved back.
void holdShowClock(ClockHold& hold);
