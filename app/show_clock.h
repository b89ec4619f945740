// The show clock: every timing decision of the frame loop, in microseconds of the steady clock. Each frame
// is given its reading of the steady clock and the sound layer's answer, and tells when it was presented.
#pragma once

#include <cstdint>
#include <limits>

const int framesKept = 8;  // recent frames whose lead and time on the screen are remembered
// The sound layer's answer while it cannot tell when the music is heard; every other value, below zero
// too, is an answer (an output that takes the music faster than the steady clock runs is ahead of it).
const std::int64_t notHeardUs = std::numeric_limits<std::int64_t>::min();

struct ShowClock {
    std::int64_t musicStartedUs = 0;  // steady clock when the sound layer started the music
    std::int64_t heardDelayUs = notHeardUs;  // the sound layer's latest answer: the music is heard this long after its start
    std::int64_t ownDelayUs = -1;     // the wait at zero, once it ran out unheard: the clock counts from its end
    std::int64_t offsetUs = 0;        // drawn-for moment less time since the music started: lead, half a frame, less delay
    std::int64_t lastReadUs = 0;      // steady clock of the last frame's reading
    std::int64_t lastShownUs = 0;     // show time of the last frame: the clock never goes back
    std::int64_t leadsUs[framesKept] = {};  // read-to-presented times of recent frames, a ring
    std::int64_t gapsUs[framesKept] = {};   // presented-to-presented times of recent frames: their time on screen
    std::int64_t lastPresentedUs = -1;      // steady clock of the last frame's presentation
    int leadsSeen = 0, gapsSeen = 0;
};

// The steady clock, in microseconds.
std::int64_t steadyNowUs();

// A clock for music started at musicStartedUs (steady clock); it stands at zero until the music is heard.
ShowClock startShowClock(std::int64_t musicStartedUs);

// How long frames have taken lately from the clock's reading to their presentation: the median of the
// recent ones, 0 before the first.
std::int64_t expectedFrameLeadUs(const ShowClock& clock);

// How long frames have stayed on the screen lately, from one presentation to the next: the median of the
// recent ones, 0 before the second presentation.
std::int64_t expectedFrameGapUs(const ShowClock& clock);

// The show time of the frame whose clock is read at readUs, given the sound layer's answer then
// (heardDelayUs, notHeardUs while it cannot tell): the middle of the time the frame is expected to stay on the
// screen, from its presentation half a frame on, on the music as heard. So a moment of the music (a cut
// on a beat) first reaches the screen within half a frame of it either way, not up to a whole frame
// after. Stands at zero until the music is heard. Once it runs it keeps within a twentieth of real
// time: changes of the heard delay and of the frames' lead are slewed, never jumped. If nothing is heard
// for 2 s it counts from there on its own, and the first answer after that is taken at once: a jump
// forward, or a hold until the music catches up; never backwards.
std::int64_t frameShowTimeUs(ShowClock& clock, std::int64_t readUs, std::int64_t heardDelayUs);

// How long to hold a frame drawn for showUs before drawing it again for later, so that the picture's next
// change at once (a cut, a cue; at nextChangeUs of show time) reaches the screen on its moment rather than
// anywhere within half a frame of it: when this frame would reach the screen before the change and the
// next frame after it, this frame is held until it reaches the screen on the change. 0 otherwise, and
// before the frames' time on the screen is known. At most one frame, and never more than 100 ms.
std::int64_t holdForChangeUs(const ShowClock& clock, std::int64_t showUs, std::int64_t nextChangeUs);

// The frame read at readUs was presented at presentedUs.
void learnFramePresented(ShowClock& clock, std::int64_t readUs, std::int64_t presentedUs);

// Where the music as heard stands at steady moment steadyUs (the clock's own count once it counts on its
// own; the last frame's show time before either is known): what a presented frame is judged against.
std::int64_t showTimeAtUs(const ShowClock& clock, std::int64_t steadyUs);
