// The whole judge of a watched run: each camera cut, cue, title and the end placed against its beat on
// the music's 2 s grid, the cuts' drift, and the show's frame rate against the bare engine drawing the
// same scene in the same test. Offsets are positive when the picture is late. The music's moments come
// from the recording: at the mixer (SDL's disk driver, whose file grows as each buffer is mixed) or as
// heard (a sound server's monitor, recorded on the same clock as the frames).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "tests/viewer_check/audio_match.h"
#include "tests/viewer_check/run_watch.h"

struct BeatEvent {
    std::string name;
    double beat = 0;       // seconds of music
    bool cut = false;      // a camera cut; the others are the cues, the titles and the end
    bool end = false;
    bool found = false;
    bool extra = false;    // a switch of the view off the grid, or a second one on a beat
    bool inStall = false;  // a cut not seen because one frame spanned its beat and the next
    Moment shown;          // when it reached the screen
    Moment before;         // when the frame before it did (for a cut: the other bound of its lateness)
    std::size_t frame = 0; // the index of the frame that showed it in the run's log
    double allowance = 0;  // fixed seconds it may be seen later: the tree's growth past the scene's green
    // Filled by the judging: whether it was placed against its beat, its offset from the beat (seconds,
    // within these bounds) and its window.
    bool placed = false;
    double offsetLow = 0;
    double offsetHigh = 0;
    double earlyLimit = 0;
    double lateLimit = 0;
    bool ok = false;
};

// The music's beats on the watch's clock.
struct BeatClock {
    Moment zero;                    // the music's first sample
    std::map<long, Moment> placed;  // each beat's own moment, by milliseconds of music
    Moment at(double beat) const;
};

// At the mixer: each beat when its sample reached the disk driver's file. The driver sleeps a buffer's
// time after each write, so the file keeps its own pace, tens of milliseconds off the wall clock over a
// quiet show and up to a second behind it under load; the show follows the music as mixed, and so does this.
BeatClock mixerClock(const RunLog& log, const AudioMatch& music);
// As heard: each beat found in the recording on its own, at the moment the server played it.
BeatClock heardClock(const RunLog& log, const SoundPair& sounds);

// When the recording's sample at this many seconds was mixed (the disk driver writes each buffer as soon
// as it is mixed and plays it from then on) or played by the sound server.
Moment recordedAt(const RunLog& log, double seconds);

// What the judge takes from outside the run it judges.
struct JudgeLimits {
    double oneFrame = 0;  // seconds: the bare scene's median frame, watched in the same test
    // Baseline frames either side of its beat an event may lie: 1, and EBU R37's -60..+40 ms; under Wine,
    // whose frames the show cannot time as well as its own (its swap returns after its picture is shown),
    // 2 and no R37.
    double framesEitherSide = 1;
    // Seconds past the last frame in which the window leaves the screen at the end: R37's late edge,
    // 40 ms; under Wine, whose window goes with its process, more (tests/windows/wine.sh).
    double endGoing = 0.040;
};

struct Verdict {
    std::vector<BeatEvent> events;
    double showFrame = 0;     // the run's median frame, seconds
    double frameRatio = 0;    // that over the baseline's
    bool frameRateOk = false;
    int outside = 0;          // events missing or outside their windows
    double driftPerCut = 0;   // seconds per cut: the line through the cuts' lateness brackets
    double driftSpread = 0;   // how far the true slope can lie from it, given the brackets' widths
    double driftLimit = 0;
    bool driftOk = false;
    bool ok() const { return outside == 0 && driftOk && frameRateOk; }
};

// Finds the events in the run and judges them, the drift and the frame rate.
Verdict judgeRun(const RunLog& log, const BeatClock& clock, const JudgeLimits& limits);

// Judges the run and prints the table of offsets, a line of figures and each check; then judges, by the
// same whole judge, faulty shows made from this run's watch log (run_controls.h), each of which must fail.
// Returns the failures.
int checkRun(const RunLog& log, const BeatClock& clock, const JudgeLimits& limits, const std::string& where);
