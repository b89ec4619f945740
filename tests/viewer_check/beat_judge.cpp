// Finds the cuts, cues, titles and the end in the frames the watch saw, places the music's beats on the
// same clock, and judges each event's offset from its beat, the cuts' drift and the frame rate.
#include "tests/viewer_check/beat_judge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

#include "tests/viewer_check/music_grid.h"
#include "tests/viewer_check/run_controls.h"

namespace {

const double bytesPerSecond = 44100 * 4;  // the recordings' 16-bit stereo at 44.1 kHz
// The window around each beat: the picture at most 60 ms before its sound and 40 ms after it (EBU R37),
// and no further from it than one frame of the bare scene either way: a show that draws each frame for
// the middle of its time on the screen shows an event within half a frame of its beat either way, and one
// that holds the frame showing it until its beat on it; the rest is left for the estimates of when the
// music is heard and of when the frame reaches the screen.
const double earliest = -0.060;  // seconds
const double latest = 0.040;
// The end's own beat makes no cut: the last cut is on the beat before it.
const int cutCount = int(std::lround(endSeconds / beatSeconds)) - 1;
// The show's median frame may be at most this many of the bare scene's: a show at half its frame rate
// has twice its own, and the bare scene, drawing the show's scene with its smoke going and its tree
// grown, costs about what the show's frames do (figures in docs/testing.md).
const double slowestFrameRatio = 1.5;
const double heardSpan = 0.05;      // seconds of chunks either side of a sample whose stamps place it
// Beats are placed every half second of music (every event's beat lies on one); as heard, the music is
// followed through the recording in such steps, each found on its own.
const double trackStep = 0.5;    // seconds of music
const double trackSearch = 0.2;  // seconds either way
// Heard music moves against the wall clock only by the stream's gaps, for good, never back and forth
// (through PipeWire in steps of about 5 ms, 43 to 48 ms over a show); a step placed apart from its
// neighbours is a mismatch of the search (146 ms off for two steps together was seen). Each step is taken
// as the median of the steps this many either side, which keeps a gap's edge where it is.
const int trackSmoothing = 12;
const int treeNoise = 20;                 // leaf-green pixels: more than the scene shows without the tree
// The tree grows from nothing to full size in its first second (the show's promise); the leaf pixels
// pass the scene's green once it has grown a fifth of the way, so it is seen this much after its cue.
const double treeGrowthSeconds = 0.2;
// A cue's picture is looked for this long either side of its beat.
const double searchAround = 1.0;          // seconds

// The camera's side from the hero's chest in the middle of the screen: lit from the front, dark from behind
// (measured about 200 to 255 and 18 to 20). The backdrop's hue is no use frame by frame: the spinning globe
// turns its beige lands toward the strip's ends for a few frames at a time.
CameraSide sideOfHeroLight(double heroLight) {
    const double frontLeast = 100, backMost = 60;  // brightest channel, 0 to 255
    if (heroLight > frontLeast) return CameraSide::front;
    if (heroLight < backMost) return CameraSide::back;
    return CameraSide::none;
}

BeatEvent named(const std::string& name, double beat, bool cut = false) {
    BeatEvent event;
    event.name = name;
    event.beat = beat;
    event.cut = cut;
    return event;
}

// The event as frame i of the log showed it.
void shownIn(BeatEvent& event, const RunLog& log, std::size_t i) {
    event.found = true;
    event.frame = i;
    event.shown = log.frames[i].shown;
    event.before = i > 0 ? log.frames[i - 1].shown : log.frames[i].shown;
}

// The window's edges either side of a beat, before any allowance.
double earlyEdge(const JudgeLimits& limits) {
    const double frames = limits.framesEitherSide * limits.oneFrame;
    return limits.framesEitherSide > 1 ? -frames : std::max(earliest, -frames);
}
double lateEdge(const JudgeLimits& limits) {
    const double frames = limits.framesEitherSide * limits.oneFrame;
    return limits.framesEitherSide > 1 ? frames : std::min(latest, frames);
}

// The cuts: each switch of the view between the front and the back camera. A frame whose hero light lies
// between the two sides' ranges keeps the side of the frame before it. Switches off the grid go to extras.
void findCuts(const RunLog& log, const Moment& zero, std::vector<BeatEvent>& events, std::vector<BeatEvent>& extras) {
    for (int k = 1; k <= cutCount; ++k) events.push_back(named("cut " + std::to_string(k), k * beatSeconds, true));
    CameraSide current = CameraSide::none;
    for (std::size_t i = 0; i < log.frames.size(); ++i) {
        const CameraSide side = sideOfHeroLight(log.frames[i].heroLight);
        if (side == CameraSide::none || side == current) continue;
        const bool isSwitch = current != CameraSide::none;
        current = side;
        if (!isSwitch) continue;
        // A cut belongs to the beat nearest it: one shown early is then judged early against its own beat,
        // not filed under the beat before, where it would read as seconds late and push every later cut
        // onto the wrong beat too.
        const long k = std::lround((log.frames[i].shown.by - zero.by) / beatSeconds);
        BeatEvent shown = named("cut " + std::to_string(k), k * beatSeconds, true);
        shownIn(shown, log, i);
        if (k >= 1 && k <= cutCount && !events[k - 1].found)
            events[k - 1] = shown;
        else {
            shown.name += k >= 1 && k <= cutCount ? " again" : " (off the show)";
            shown.found = false;
            shown.extra = true;
            extras.push_back(shown);
        }
    }
    // A stall of the frames across two beats or more leaves the camera the last of them says: an even
    // number of cuts in one frame shows no switch, and none of them is missing.
    for (int k = 1; k <= cutCount; ++k) {
        BeatEvent& e = events[k - 1];
        const double beat = zero.by + e.beat;
        for (std::size_t i = 1; i < log.frames.size() && !e.found; ++i) {
            const double from = log.frames[i - 1].shown.after, to = log.frames[i].shown.by;
            e.inStall = from <= beat && beat <= to && to - from > beatSeconds;
            if (e.inStall) break;
        }
    }
}

// Whether frame i was measured whole and reached the screen near the beat.
bool nearBeat(const RunLog& log, std::size_t i, const Moment& zero, double beat) {
    const double t = log.frames[i].shown.by - zero.by;
    return log.frames[i].measured && t >= beat - searchAround && t <= beat + searchAround;
}

// The first frame near the beat that has a property when the last measured frame before it lacked it.
// A frame that changed while the watch read the whole picture is logged unmeasured between the two; the
// property may have come with it, so the event is placed from that frame's coming to this one's.
BeatEvent onset(const RunLog& log, const Moment& zero, const std::string& name, double beat,
                const std::function<double(const FrameFeatures&)>& value, double least, double most) {
    BeatEvent event = named(name, beat);
    const auto& frames = log.frames;
    std::size_t previous = frames.size();  // the last measured frame near the beat
    for (std::size_t i = 0; i < frames.size() && !event.found; ++i) {
        if (!nearBeat(log, i, zero, beat)) continue;
        if (previous < frames.size() && value(frames[i].features) >= least &&
            value(frames[previous].features) <= most) {
            shownIn(event, log, i);
            event.shown.after = frames[previous + 1].shown.after;
            event.before = frames[previous].shown;
        }
        previous = i;
    }
    return event;
}

// The tree appears at scale 0 and grows, seen from behind the hero: the first frame near its beat with
// more leaf pixels than the scene shows without it, after one with no more; it may show that much later
// than a cut would by the time it takes to grow to that size. (A line fitted to the square root of its
// pixels, which grow as the square of the time, was tried: with the few frames a loaded machine draws in
// its growth it put the start 300 ms early.)
BeatEvent treeOnset(const RunLog& log, const Moment& zero, double beat) {
    BeatEvent event = named("tree", beat);
    event.allowance = treeGrowthSeconds;
    const auto& frames = log.frames;
    std::size_t previous = frames.size();
    for (std::size_t i = 0; i < frames.size() && !event.found; ++i) {
        if (!nearBeat(log, i, zero, beat) || sideOfHeroLight(frames[i].heroLight) != CameraSide::back) continue;
        const int leaves = frames[i].features.treeLeaves;
        if (previous < frames.size() && leaves > treeNoise && frames[previous].features.treeLeaves <= treeNoise)
            shownIn(event, log, i);
        previous = i;
    }
    return event;
}

// The events in the same order in every run (the cuts, the cues, the titles, the end), then any extras.
std::vector<BeatEvent> findEvents(const RunLog& log, const Moment& zero) {
    std::vector<BeatEvent> events, extras;
    findCuts(log, zero, events, extras);
    events.push_back(onset(log, zero, "smoke", smokeCueSeconds, [](const FrameFeatures& f) { return f.smoke; },
                           smokeShownLeast, smokeAbsentMost));
    events.push_back(treeOnset(log, zero, treeCueSeconds));
    for (int k = 0; k < titleCount; ++k)
        events.push_back(onset(log, zero, "title " + std::to_string(k + 1), titleSeconds[k],
                               [k](const FrameFeatures& f) { return f.titleMatch[k]; }, titleShownLeast,
                               titleHiddenMost));
    // The end: the window leaves the screen once the first frame past the end is presented.
    BeatEvent end = named("end", endSeconds);
    end.end = true;
    end.found = log.windowClosed.seen;
    end.shown = log.windowClosed;
    if (!log.frames.empty()) end.before = log.frames.back().shown;
    events.push_back(end);
    events.insert(events.end(), extras.begin(), extras.end());
    return events;
}

// Each step's lateness against the music's own pace from its start, replaced by the median of its
// neighbours' (trackSmoothing either side, fewer at the ends); steps not placed stay unplaced and count
// for none of their neighbours.
void smoothSteps(std::vector<Moment>& steps, const Moment& zero) {
    std::vector<double> late(steps.size(), NAN);
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (steps[i].seen) late[i] = steps[i].by - (zero.by + (i + 1) * trackStep);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (std::isnan(late[i])) continue;
        std::vector<double> around;
        const std::size_t from = i >= std::size_t(trackSmoothing) ? i - trackSmoothing : 0;
        for (std::size_t j = from; j < steps.size() && j <= i + trackSmoothing; ++j)
            if (!std::isnan(late[j])) around.push_back(late[j]);
        std::nth_element(around.begin(), around.begin() + around.size() / 2, around.end());
        const double t = zero.by + (i + 1) * trackStep + around[around.size() / 2];
        steps[i] = {t, t, true};
    }
}

// Places each event against its beat and sets its window; counts those missing or outside.
int placeEvents(std::vector<BeatEvent>& events, const BeatClock& clock, const JudgeLimits& limits) {
    int outside = 0;
    for (BeatEvent& e : events) {
        const Moment beat = clock.at(e.beat);
        e.ok = false;
        e.placed = e.found && beat.seen;
        if (e.placed) {
            e.offsetLow = e.shown.after - beat.by;
            e.offsetHigh = e.shown.by - beat.after;
            e.earlyLimit = earlyEdge(limits);
            // The end is seen as late as the first frame past its beat and the window's going after it.
            const double late = e.end ? limits.framesEitherSide * limits.oneFrame + limits.endGoing : lateEdge(limits);
            e.lateLimit = late + e.allowance;
            e.ok = e.offsetHigh >= e.earlyLimit && e.offsetLow <= e.lateLimit;
        }
        outside += e.ok || e.inStall ? 0 : 1;
    }
    return outside;
}

// The cuts' drift. A cut shows in the first frame drawn for a moment past its beat, so the show's
// lateness at that cut lies between the presentation of the frame before it and its own, less the beat:
// a bracket one frame wide. The slope is fitted through the brackets' middles; wherever the true lateness
// lies within each bracket, the true slope lies within the sum of |k - mean k| times each half-width over
// the spread of k of that fit (the least-squares line's weights). The drift fails when even the slope
// nearest zero within that reach exceeds the limit: the cuts' lateness may move by one baseline frame
// from the first to the last.
void judgeDrift(Verdict& v, const BeatClock& clock, const JudgeLimits& limits) {
    std::vector<double> k, middle, half;
    for (const BeatEvent& e : v.events) {
        if (!e.cut || !e.placed) continue;
        const Moment beat = clock.at(e.beat);
        const double low = e.before.after - beat.by, high = e.shown.by - beat.after;
        k.push_back(e.beat / beatSeconds);
        middle.push_back((low + high) / 2);
        half.push_back((high - low) / 2);
    }
    const std::size_t n = k.size();
    if (n < 3 || n < std::size_t(cutCount / 2)) return;  // driftOk stays false: too few cuts to tell
    double meanK = 0, meanM = 0;
    for (std::size_t i = 0; i < n; ++i) {
        meanK += k[i] / n;
        meanM += middle[i] / n;
    }
    double sxx = 0, sxy = 0, reach = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sxx += (k[i] - meanK) * (k[i] - meanK);
        sxy += (k[i] - meanK) * (middle[i] - meanM);
        reach += std::fabs(k[i] - meanK) * half[i];
    }
    v.driftPerCut = sxy / sxx;
    v.driftSpread = reach / sxx;
    const double span = k.back() - k.front();
    v.driftLimit = limits.oneFrame / span;
    v.driftOk = std::fabs(v.driftPerCut) - v.driftSpread <= v.driftLimit;
}

std::string milliseconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.0f", seconds * 1000);
    return text;
}

int report(bool ok, const std::string& text) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", text.c_str());
    return ok ? 0 : 1;
}

std::string describe(const Verdict& v) {
    char text[260];
    std::snprintf(text, sizeof text, "%d events missing or outside their windows; frame %.1f ms, %.2f of the bare "
                  "scene's%s; drift %+.2f ms a cut, within %.2f of %+.2f ms%s", v.outside, v.showFrame * 1000,
                  v.frameRatio, v.frameRateOk ? "" : " (TOO SLOW)", v.driftPerCut * 1000, v.driftSpread * 1000,
                  v.driftLimit * 1000, v.driftOk ? "" : " (DRIFTS)");
    return text;
}

// One line of the run's figures for the benchmark's report: the median frames of the show and the bare
// scene, the lowest and highest offset of any event (the cuts apart), the drift per cut, how far the true
// slope can lie from it and its limit, all in ms, and the events outside.
void printFigures(const Verdict& v, const JudgeLimits& limits) {
    double low[2] = {INFINITY, INFINITY}, high[2] = {-INFINITY, -INFINITY};  // the cuts, the others
    for (const BeatEvent& e : v.events) {
        if (!e.placed) continue;
        low[e.cut ? 0 : 1] = std::min(low[e.cut ? 0 : 1], e.offsetLow);
        high[e.cut ? 0 : 1] = std::max(high[e.cut ? 0 : 1], e.offsetHigh);
    }
    std::printf("figures median_frame %.1f bare_frame %.1f cuts %.0f %.0f cues %.0f %.0f drift %.2f drift_spread %.2f "
                "drift_limit %.2f outside %d\n",
                v.showFrame * 1000, limits.oneFrame * 1000, low[0] * 1000, high[0] * 1000, low[1] * 1000,
                high[1] * 1000, v.driftPerCut * 1000, v.driftSpread * 1000, v.driftLimit * 1000, v.outside);
}

// Events on their beats in the run that are missing or outside their windows in the control.
int newlyOutside(const Verdict& run, const Verdict& control) {
    int count = 0;
    for (std::size_t i = 0; i < run.events.size() && i < control.events.size(); ++i)
        count += run.events[i].ok && !control.events[i].ok ? 1 : 0;
    return count;
}

void printEvents(const Verdict& v, const BeatClock& clock) {
    for (const BeatEvent& e : v.events) {
        if (e.found && !clock.at(e.beat).seen)
            std::printf("  %-14s %6.3f s  THE BEAT IS NOT FOUND IN THE RECORDING\n", e.name.c_str(), e.beat);
        else if (e.found)
            std::printf("  %-14s %6.3f s  offset %5s to %5s  window %s to %s  %s\n", e.name.c_str(), e.beat,
                        milliseconds(e.offsetLow).c_str(), milliseconds(e.offsetHigh).c_str(),
                        milliseconds(e.earlyLimit).c_str(), milliseconds(e.lateLimit).c_str(), e.ok ? "ok" : "OUTSIDE");
        else
            std::printf("  %-14s %6.3f s  %s\n", e.name.c_str(), e.beat,
                        e.extra ? "A CUT OFF THE GRID" : e.inStall ? "within a stall of the frames over two beats"
                                                                  : "NOT SEEN");
    }
}

}  // namespace

Moment recordedAt(const RunLog& log, double seconds) {
    const double byte = seconds * bytesPerSecond;
    if (log.heard) {
        // Each chunk's stamp places every sample near it; the median of theirs is steady against the
        // moments the recording thread was late to read.
        std::vector<double> estimates;
        for (const SizeSample& s : log.sizes)
            if (std::fabs(s.bytes - byte) <= heardSpan * bytesPerSecond)
                estimates.push_back(s.time + (byte - s.bytes) / bytesPerSecond);
        if (estimates.empty()) return {};
        std::nth_element(estimates.begin(), estimates.begin() + estimates.size() / 2, estimates.end());
        const double t = estimates[estimates.size() / 2];
        return {t, t, true};
    }
    const double buffer = log.mixedBufferBytes();
    for (const SizeSample& s : log.sizes)
        if (s.bytes > byte) {
            const double into = buffer > 0 ? std::fmod(byte, buffer) / bytesPerSecond : 0;
            return {s.before + into, s.time + into, true};
        }
    return {};
}

Moment BeatClock::at(double beat) const {
    const auto found = placed.find(std::lround(beat * 1000));
    return found == placed.end() ? Moment{} : found->second;
}

// Each beat when its sample reached the file: the disk driver writes a pass every 46 ms plus its own
// work, not at the steady clock's pace, so the music as mixed falls behind the steady clock by tens of
// milliseconds over a show (and by a different amount in every run).
BeatClock mixerClock(const RunLog& log, const AudioMatch& music) {
    BeatClock clock;
    clock.zero = recordedAt(log, music.musicStartSeconds);
    for (int step = 1; step * trackStep <= endSeconds + 1e-9; ++step)
        clock.placed[std::lround(step * trackStep * 1000)] = recordedAt(log, music.musicStartSeconds + step * trackStep);
    return clock;
}

BeatClock heardClock(const RunLog& log, const SoundPair& sounds) {
    BeatClock clock;
    double at = placeMusicStart(sounds);
    if (at < 0) return clock;
    clock.zero = recordedAt(log, at);
    // Followed through the music in steps of half a second (every beat lies on one), each looked for near
    // where the step before puts it: the stream's gaps move what follows them by less than a step's search,
    // and the music's repeats lie a beat or more apart. A step whose stretch of music is not found (a gap
    // within it) is placed a step after the one before.
    std::vector<Moment> steps;
    for (int step = 1; step * trackStep <= endSeconds + 1e-9; ++step) {
        const double moment = step * trackStep, found = placeInRecording(sounds, moment, at + trackStep, trackSearch);
        at = found < 0 ? at + trackStep : found;
        steps.push_back(recordedAt(log, at));
    }
    smoothSteps(steps, clock.zero);
    for (std::size_t i = 0; i < steps.size(); ++i) clock.placed[std::lround((i + 1) * trackStep * 1000)] = steps[i];
    return clock;
}

Verdict judgeRun(const RunLog& log, const BeatClock& clock, const JudgeLimits& limits) {
    Verdict v;
    v.events = findEvents(log, clock.zero);
    v.outside = placeEvents(v.events, clock, limits);
    judgeDrift(v, clock, limits);
    v.showFrame = log.medianFrame();
    v.frameRatio = v.showFrame / limits.oneFrame;
    v.frameRateOk = v.frameRatio <= slowestFrameRatio;
    return v;
}

int checkRun(const RunLog& log, const BeatClock& clock, const JudgeLimits& limits, const std::string& where) {
    const Verdict v = judgeRun(log, clock, limits);
    std::printf("each event against its beat %s (ms; positive: the picture is late; the window runs from %s, or "
                "one frame of the bare scene (%.1f ms) before, to %s, or one such frame after, whichever is nearer; "
                "the end as late as one such frame and %.0f ms)\n",
                where.c_str(), milliseconds(earliest).c_str(), limits.oneFrame * 1000, milliseconds(latest).c_str(),
                limits.endGoing * 1000);
    printEvents(v, clock);
    printFigures(v, limits);
    int failures = report(v.outside == 0, "every cut, cue, title and the end reach the screen on their beats " + where +
                                              ": " + std::to_string(v.outside) + " missing or outside");
    char text[300];
    std::snprintf(text, sizeof text, "the show's frames against the bare scene's %s: median %.1f ms against %.1f, %.2f "
                  "times (at most %.1f)", where.c_str(), v.showFrame * 1000, limits.oneFrame * 1000, v.frameRatio,
                  slowestFrameRatio);
    failures += report(v.frameRateOk, text);
    std::snprintf(text, sizeof text, "drift per cut %s %+.2f ms, the true slope within %.2f ms of it (at most %.2f: "
                  "one bare-scene frame over the cuts)",
                  where.c_str(), v.driftPerCut * 1000, v.driftSpread * 1000, v.driftLimit * 1000);
    failures += report(v.driftOk, text);

    // The controls: this run's watch log altered as a broken show would leave it, judged again whole. Each
    // must fail on its own account: an event on its beat in the run outside its window, or the frame rate
    // or the drift failing where the run's held.
    for (const FaultyRun& control : faultyRuns(log, v, clock.zero, limits)) {
        const Verdict c = judgeRun(control.log, clock, limits);
        const int moved = newlyOutside(v, c);
        const bool slower = v.frameRateOk && !c.frameRateOk, drifts = v.driftOk && !c.driftOk;
        failures += report(moved > 0 || slower || drifts,
                           "control: the whole judge fails " + control.name + ": " + std::to_string(moved) +
                               " events on their beats in the run are not" + (slower ? "; too slow" : "") +
                               (drifts ? "; drifts" : "") + " (" + describe(c) + ")");
    }
    return failures;
}
