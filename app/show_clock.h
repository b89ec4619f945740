// The show clock: a steady clock of its own, in microseconds, counted from the moment the music is heard.
// Each frame asks it for the moment that frame will be presented, and tells it when the frame was.
#pragma once

#include <cstdint>

const int frameLeadsKept = 8;  // recent frames whose time from clock read to presentation is remembered

struct ShowClock {
    std::int64_t musicStartedUs = 0;  // steady clock when the music was started
    std::int64_t heardDelayUs = -1;   // the sound layer's latest answer: the music is heard this long after its start
    std::int64_t delayUs = -1;        // the delay the clock follows now, slewing toward heardDelayUs; -1 until known
    std::int64_t lastReadUs = 0;      // steady clock of the last frame's reading
    std::int64_t lastShownUs = 0;     // show time of the last frame: the clock never goes back
    std::int64_t leadsUs[frameLeadsKept] = {};  // read-to-presented times of recent frames, a ring
    int leadsSeen = 0;
};

// The steady clock, in microseconds.
std::int64_t steadyNowUs();

// A clock for music started at musicStartedUs; it stands at zero until the sound layer says when the
// music is heard.
ShowClock startShowClock(std::int64_t musicStartedUs);

// Takes the sound layer's latest answer (-1: not known yet). The first answer is followed at once; the
// clock slews to a later change instead of jumping (frameShowTimeUs).
void learnHeardDelay(ShowClock& clock, std::int64_t heardDelayUs);

// How long frames have taken lately from the clock's reading to their presentation: the median of the
// recent ones, 0 before the first.
std::int64_t expectedFrameLeadUs(const ShowClock& clock);

// The show time of the frame whose clock is read at readUs: the moment it is expected to be presented,
// on the music's clock. Never less than the frame before; 0 until the music is heard (at most 2 s).
std::int64_t frameShowTimeUs(ShowClock& clock, std::int64_t readUs);

// The show clock's reading at steady moment steadyUs, without a frame's lead: where the music as heard
// stands then (the show time of the last frame before the music is heard).
std::int64_t showTimeAtUs(const ShowClock& clock, std::int64_t steadyUs);

// The frame read at readUs was presented at presentedUs.
void learnFrameLead(ShowClock& clock, std::int64_t readUs, std::int64_t presentedUs);
