// Alters the frames and the window's closing in a run's watch log the way each fault would have: only
// when things reached the screen and what they showed changes, never the music or the judge's limits.
#include "tests/viewer_check/run_controls.h"

#include <algorithm>
#include <cstddef>

#include "tests/viewer_check/music_grid.h"

namespace {

const double stallSeconds = 0.3;     // the stall at each cue's frame
const double leftOnSeconds = 0.3;    // the window left on the screen after the last frame
const int framesBehind = 2;          // the show clock behind the music
const double driftFramesPerCut = 0.5;

void shift(Moment& m, double seconds) {
    m.after += seconds;
    m.by += seconds;
}

// What a frame shows, without when it showed it.
void showSame(ShownFrame& to, const ShownFrame& from) {
    to.backdropHue = from.backdropHue;
    to.heroLight = from.heroLight;
    to.measured = from.measured;
    to.features = from.features;
}

RunLog halfFrameRate(const RunLog& log) {
    RunLog slow = log;
    slow.frames.clear();
    for (std::size_t i = 0; i < log.frames.size(); i += 2) slow.frames.push_back(log.frames[i]);
    return slow;
}

// Each cue's and title's frame reaches the screen a stall later; the frames that came meanwhile never do.
RunLog stallAtCues(const RunLog& log, const Verdict& verdict) {
    std::vector<bool> stalled(log.frames.size(), false);
    for (const BeatEvent& e : verdict.events)
        if (!e.cut && !e.end && e.found) stalled[e.frame] = true;
    RunLog slow = log;
    slow.frames.clear();
    double stallEnds = -1;
    for (std::size_t i = 0; i < log.frames.size(); ++i) {
        ShownFrame f = log.frames[i];
        if (f.shown.by <= stallEnds && !stalled[i]) continue;
        if (stalled[i]) {
            shift(f.shown, stallSeconds);
            stallEnds = f.shown.by;
        }
        slow.frames.push_back(f);
    }
    return slow;
}

RunLog windowLeftOn(const RunLog& log, double goingAllowed) {
    RunLog late = log;
    if (!log.frames.empty()) {
        late.windowClosed = log.frames.back().shown;
        shift(late.windowClosed, leftOnSeconds + std::max(0.0, goingAllowed - JudgeLimits{}.endGoing));
    }
    return late;
}

// Each frame shows what the frame two before it showed; the end, which comes when the clock passes it,
// comes as many frames later.
RunLog clockBehind(const RunLog& log) {
    RunLog late = log;
    const std::size_t n = log.frames.size();
    for (std::size_t i = 0; i < n; ++i) showSame(late.frames[i], log.frames[i >= framesBehind ? i - framesBehind : 0]);
    if (n > framesBehind) shift(late.windowClosed, log.frames[n - 1].shown.by - log.frames[n - 1 - framesBehind].shown.by);
    return late;
}

// The camera's view falls behind by half a frame of the show for every beat since the music started:
// each frame shows the side that the last frame shown that much earlier showed.
RunLog cutsDrifting(const RunLog& log, const Verdict& verdict, const Moment& zero) {
    RunLog drifting = log;
    const double perBeat = driftFramesPerCut * verdict.showFrame;
    std::size_t source = 0;
    for (std::size_t i = 0; i < log.frames.size(); ++i) {
        const double t = log.frames[i].shown.by;
        const double back = std::max(0.0, (t - zero.by) / beatSeconds) * perBeat;
        while (source + 1 < log.frames.size() && log.frames[source + 1].shown.by <= t - back) ++source;
        drifting.frames[i].heroLight = log.frames[source].heroLight;
        drifting.frames[i].backdropHue = log.frames[source].backdropHue;
    }
    return drifting;
}

}  // namespace

std::vector<FaultyRun> faultyRuns(const RunLog& log, const Verdict& verdict, const Moment& zero,
                                  const JudgeLimits& limits) {
    return {
        {"with every other frame dropped (the show at half its frame rate)", halfFrameRate(log)},
        {"with a 300 ms stall at each cue's and title's frame", stallAtCues(log, verdict)},
        {"with the window left on the screen 300 ms after the last frame", windowLeftOn(log, limits.endGoing)},
        {"with the show clock two frames behind the music", clockBehind(log)},
        {"with the cuts drifting half a frame a cut", cutsDrifting(log, verdict, zero)},
    };
}
