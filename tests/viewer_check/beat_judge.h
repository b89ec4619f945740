// Each camera cut, cue, title and the end of a watched run, placed against its beat on the music's 2 s grid
// and judged: offsets are positive when the picture is late. The music's moments come from the recording:
// at the mixer (SDL's disk driver, whose file grows as each buffer is mixed) or as heard (a sound server's
// monitor, recorded on the same clock as the frames).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/viewer_check/audio_match.h"
#include "tests/viewer_check/run_watch.h"

struct BeatEvent {
    std::string name;
    double beat = 0;       // seconds of music
    bool cut = false;      // a camera cut; the others are the cues, the titles and the end
    bool found = false;
    bool extra = false;    // a switch of the view off the grid, or a second one on a beat
    bool inStall = false;  // a cut not seen because one frame spanned its beat and the next
    Moment shown;          // when it reached the screen
    double seenAfter = 0;  // seconds it is seen after the frame that makes it: the tree's growth, the closing
    double frameTook = 0;  // seconds the frame that showed it may have taken, from the frame before it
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
    // Seconds more that the picture may be late: where the server reports no latency for the show's
    // stream, the show holds its clock by an estimate of it, which was measured off by this much.
    double estimateSlack = 0;
    Moment at(double beat) const;
};

// At the mixer: the moment the music's first sample was mixed, and each beat that much later, as a sound
// card plays it. The disk driver's file is no clock past its start: it sleeps a buffer's time after each
// write, and under load falls behind the wall clock (a second over the show was measured).
BeatClock mixerClock(const RunLog& log, const AudioMatch& music);
// As heard: each beat found in the recording on its own, at the moment the server played it.
BeatClock heardClock(const RunLog& log, const SoundPair& sounds);

struct BeatReport {
    std::vector<BeatEvent> events;
    double medianFrame = 0;    // seconds between frames reaching the screen
    int outside = 0;           // events missing or outside their window
    int outsideGoal = 0;       // events missing or outside the goal's window, which allows no frame longer than the median
    double driftPerCut = 0;    // seconds per cut: slope of the cuts' offsets over their index
    double driftLimit = 0;
    bool driftOk = false;
};

// How many median frames either side of its beat an event may lie (1 unless set; a run under Wine, 2).
void allowFramesEitherSide(double frames);

// Finds the events in the run and judges them against the beats.
BeatReport judgeBeats(const RunLog& log, const BeatClock& clock);
// The same for events whose times were changed, as the controls change them.
BeatReport judgeEvents(std::vector<BeatEvent> events, const RunLog& log, const BeatClock& clock);

// Prints the table of offsets, a line of figures, and the checks with their controls (a show whose cuts
// drift by half a frame per cut, and one whose cues, titles and end each come a window early, or late,
// all made from this run's events); returns the failures.
int checkBeats(const RunLog& log, const BeatClock& clock, const std::string& where);
