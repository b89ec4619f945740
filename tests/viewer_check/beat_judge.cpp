// Finds the cuts, cues, titles and the end in the frames the watch saw, places the music's beats on the
// same clock, and judges each event's offset from its beat.
#include "tests/viewer_check/beat_judge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <utility>

#include "timeline/timeline.h"

namespace {

const double bytesPerSecond = 44100 * 4;  // the recordings' 16-bit stereo at 44.1 kHz
// The window around each beat: the picture at most 60 ms before its sound and 40 ms after it (EBU R37),
// and no further from it than one median frame either way: a show that draws each frame for the moment
// it is presented shows an event in the first frame presented at or past its beat. That is the goal; the
// check lets an event be late by as long as the frame that showed it took, measured in the same run,
// since a frame that stalls is presented later than it was drawn for (the goal's count is reported too).
const double earliest = -0.060;  // seconds
const double latest = 0.040;
const double cutSeconds = cameraCutInterval / 1000.0;
// Median frames either side of its beat an event may lie; under Wine, whose frames the show cannot time
// as well as its own (its swap returns after its picture is shown), two.
double framesAllowed = 1;
// The end's own beat makes no cut: the last cut is on the beat before it.
const int cutCount = int((showLength - 1) / cameraCutInterval);
// Drift per cut allowed: this much, or, where the run's cuts scatter so widely over their frames that
// its slope cannot be told that finely, three times the slope's standard error in the run (a show that
// does not drift passes two about nineteen runs in twenty, and beside two busy loops, whose stalls
// scatter the cuts unevenly, failed it in 2 of 6 checks), or, where the show holds its clock by an
// estimate, that estimate's slack over the show's cuts.
const double driftGoal = 0.0003;  // seconds per cut
const double driftErrors = 3;
// How far past its window's edge the cue controls put each event: beyond the watch's rounding.
const double controlMargin = 0.001;  // seconds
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
// The time the tree takes from its cue to grow past that, whatever the frames: it is seen only that much
// after it comes (100 to 160 ms was measured in runs at 21 ms a frame).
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

// The longest that frame i can have taken: from the frame before it reaching the screen to its own.
double frameTook(const RunLog& log, std::size_t i) {
    return i > 0 ? log.frames[i].shown.by - log.frames[i - 1].shown.after : 0;
}

// The cuts: each switch of the view between the front and the back camera. A frame whose hero light lies
// between the two sides' ranges keeps the side of the frame before it.
void findCuts(const RunLog& log, const Moment& zero, std::vector<BeatEvent>& events) {
    for (int k = 1; k <= cutCount; ++k) events.push_back(named("cut " + std::to_string(k), k * cutSeconds, true));
    CameraSide current = CameraSide::none;
    for (std::size_t i = 0; i < log.frames.size(); ++i) {
        const CameraSide side = sideOfHeroLight(log.frames[i].heroLight);
        if (side == CameraSide::none || side == current) continue;
        const bool isSwitch = current != CameraSide::none;
        current = side;
        if (!isSwitch) continue;
        // A cut shows after its beat, or up to the window's 60 ms before it: it belongs to the last beat
        // before that. (One from further before would land on the beat before and show as seconds late.)
        const double early = std::min(earliest, -framesAllowed * log.medianFrame());
        const long k = long(std::floor((log.frames[i].shown.by - zero.by - early) / cutSeconds));
        BeatEvent shown = named("cut " + std::to_string(k), k * cutSeconds, true);
        shown.found = true;
        shown.shown = log.frames[i].shown;
        shown.frameTook = frameTook(log, i);
        if (k >= 1 && k <= cutCount && !events[k - 1].found)
            events[k - 1] = shown;
        else {
            shown.name += k >= 1 && k <= cutCount ? " again" : " (off the show)";
            shown.found = false;
            shown.extra = true;
            events.push_back(shown);
        }
    }
    // A stall of the frames across two beats or more leaves the camera the last of them says: an even
    // number of cuts in one frame shows no switch, and none of them is missing.
    for (int k = 1; k <= cutCount; ++k) {
        BeatEvent& e = events[k - 1];
        const double beat = zero.by + e.beat;
        for (std::size_t i = 1; i < log.frames.size() && !e.found; ++i) {
            const double from = log.frames[i - 1].shown.after, to = log.frames[i].shown.by;
            e.inStall = from <= beat && beat <= to && to - from > cutSeconds;
            if (e.inStall) break;
        }
    }
}

// Whether frame i was measured whole and reached the screen near the beat.
bool nearBeat(const RunLog& log, std::size_t i, const Moment& zero, double beat) {
    const double t = log.frames[i].shown.by - zero.by;
    return log.frames[i].measured && t >= beat - searchAround && t <= beat + searchAround;
}

// The first frame near the beat that has a property when the measured frame before it lacked it.
BeatEvent onset(const RunLog& log, const Moment& zero, const std::string& name, double beat,
                const std::function<double(const FrameFeatures&)>& value, double least, double most) {
    BeatEvent event = named(name, beat);
    const auto& frames = log.frames;
    for (std::size_t i = 1; i < frames.size() && !event.found; ++i) {
        if (!nearBeat(log, i, zero, beat) || !frames[i - 1].measured) continue;
        if (value(frames[i].features) >= least && value(frames[i - 1].features) <= most) {
            event.found = true;
            event.shown = frames[i].shown;
            event.frameTook = frameTook(log, i);
        }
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
    const auto& frames = log.frames;
    std::size_t previous = frames.size();
    for (std::size_t i = 0; i < frames.size() && !event.found; ++i) {
        if (!nearBeat(log, i, zero, beat) || sideOfHeroLight(frames[i].heroLight) != CameraSide::back) continue;
        const int leaves = frames[i].features.treeLeaves;
        if (previous < frames.size() && leaves > treeNoise && frames[previous].features.treeLeaves <= treeNoise) {
            event.found = true;
            event.shown = frames[i].shown;
            event.frameTook = frameTook(log, i);
            event.seenAfter = treeGrowthSeconds;
        }
        previous = i;
    }
    return event;
}

std::vector<BeatEvent> findEvents(const RunLog& log, const Moment& zero) {
    std::vector<BeatEvent> events;
    findCuts(log, zero, events);
    events.push_back(onset(log, zero, "smoke", smokeCueTime / 1000.0, [](const FrameFeatures& f) { return f.smoke; },
                           smokeShownLeast, smokeAbsentMost));
    events.push_back(treeOnset(log, zero, treeCueTime / 1000.0));
    const irr::u32 due[titleCount] = {titleDueTime, partyDueTime, creditsDueTime};
    for (int k = 0; k < titleCount; ++k)
        events.push_back(onset(log, zero, "title " + std::to_string(k + 1), due[k] / 1000.0,
                               [k](const FrameFeatures& f) { return f.titleMatch[k]; }, titleShownLeast,
                               titleHiddenMost));
    // The end: the window closes once the first frame past the end is presented. It is seen as late as
    // that frame, and then as long as the window took to go after it, measured in the same run (between
    // two polls: 10 to 35 ms under Xvfb, 150 to 250 ms under Wine, whose window goes with its process).
    BeatEvent end = named("end", showLength / 1000.0);
    end.found = log.windowClosed.seen;
    end.shown = log.windowClosed;
    if (!log.frames.empty()) {
        end.frameTook = frameTook(log, log.frames.size() - 1);
        end.seenAfter = log.windowClosed.by - log.frames.back().shown.after;
    }
    events.push_back(end);
    return events;
}

// When the recording's sample at this many seconds was mixed (the disk driver writes each buffer as soon
// as it is mixed and plays it from then on) or played by the sound server.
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

std::string milliseconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.0f", seconds * 1000);
    return text;
}

int report(bool ok, const std::string& text) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", text.c_str());
    return ok ? 0 : 1;
}

std::string describe(const BeatReport& r) {
    char text[160];
    std::snprintf(text, sizeof text, "%d events missing or outside their windows, drift %+.2f ms per cut", r.outside,
                  r.driftPerCut * 1000);
    return text;
}

// Events on their beats in the run that the control's changes put outside their windows.
int newlyOutside(const BeatReport& run, const BeatReport& control) {
    int count = 0;
    for (std::size_t i = 0; i < run.events.size(); ++i) count += run.events[i].ok && !control.events[i].ok ? 1 : 0;
    return count;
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

// One line of the run's figures for the benchmark's report: the median frame, the lowest and highest
// offset of any event (the cuts apart), the drift per cut and its limit, all in ms, and the events outside.
void printFigures(const BeatReport& r) {
    double low[2] = {INFINITY, INFINITY}, high[2] = {-INFINITY, -INFINITY};  // the cuts, the others
    for (const BeatEvent& e : r.events) {
        if (!e.placed) continue;
        low[e.cut ? 0 : 1] = std::min(low[e.cut ? 0 : 1], e.offsetLow);
        high[e.cut ? 0 : 1] = std::max(high[e.cut ? 0 : 1], e.offsetHigh);
    }
    std::printf("figures median_frame %.1f cuts %.0f %.0f cues %.0f %.0f drift %.2f drift_limit %.2f outside %d "
                "outside_goal %d\n",
                r.medianFrame * 1000, low[0] * 1000, high[0] * 1000, low[1] * 1000, high[1] * 1000,
                r.driftPerCut * 1000, r.driftLimit * 1000, r.outside, r.outsideGoal);
}

struct Slope {
    double slope = 0;
    double error = 0;  // its standard error, from the points' scatter about the line
};

// The least-squares line through the points (x, y).
Slope fitSlope(const std::vector<std::pair<double, double>>& points) {
    const double n = double(points.size());
    if (n < 3) return {};
    double sx = 0, sy = 0;
    for (const auto& [x, y] : points) {
        sx += x;
        sy += y;
    }
    const double mx = sx / n, my = sy / n;
    double sxx = 0, sxy = 0;
    for (const auto& [x, y] : points) {
        sxx += (x - mx) * (x - mx);
        sxy += (x - mx) * (y - my);
    }
    Slope fit;
    fit.slope = sxy / sxx;
    double residuals = 0;
    for (const auto& [x, y] : points) residuals += std::pow(y - my - fit.slope * (x - mx), 2);
    fit.error = std::sqrt(residuals / (n - 2) / sxx);
    return fit;
}

// A control: this run's cues, titles and end, each moved earlier (direction -1) or later (+1) by its own
// window's width plus the spread of its own measurement, so that it lies just past the window's far edge
// whatever its offset in the run. Every one of them that was within its window must be judged outside.
int checkCuesMoved(const BeatReport& run, const RunLog& log, const BeatClock& clock, int direction,
                   const std::string& how) {
    std::vector<BeatEvent> moved = run.events;
    int within = 0;
    for (BeatEvent& e : moved) {
        if (e.cut || !e.ok) continue;
        ++within;
        const double shift = direction * (e.lateLimit - e.earlyLimit + (e.offsetHigh - e.offsetLow) + controlMargin);
        e.shown.after += shift;
        e.shown.by += shift;
    }
    const BeatReport c = judgeEvents(moved, log, clock);
    const int outside = newlyOutside(run, c);
    char text[220];
    std::snprintf(text, sizeof text, "control: the same run with its cues, titles and end each a window %s fails: %d of "
                  "the %d within their windows are outside", how.c_str(), outside, within);
    return report(within > 0 && outside == within, text);
}

}  // namespace

Moment BeatClock::at(double beat) const {
    const auto found = placed.find(std::lround(beat * 1000));
    return found == placed.end() ? Moment{} : found->second;
}

BeatClock mixerClock(const RunLog& log, const AudioMatch& music) {
    BeatClock clock;
    clock.zero = recordedAt(log, music.musicStartSeconds);
    for (int step = 1; step * trackStep <= showLength / 1000.0 + 1e-9; ++step)
        clock.placed[std::lround(step * trackStep * 1000)] = {clock.zero.after + step * trackStep,
                                                              clock.zero.by + step * trackStep, clock.zero.seen};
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
    for (int step = 1; step * trackStep <= showLength / 1000.0 + 1e-9; ++step) {
        const double moment = step * trackStep, found = placeInRecording(sounds, moment, at + trackStep, trackSearch);
        at = found < 0 ? at + trackStep : found;
        steps.push_back(recordedAt(log, at));
    }
    smoothSteps(steps, clock.zero);
    for (std::size_t i = 0; i < steps.size(); ++i) clock.placed[std::lround((i + 1) * trackStep * 1000)] = steps[i];
    return clock;
}

BeatReport judgeEvents(std::vector<BeatEvent> events, const RunLog& log, const BeatClock& clock) {
    BeatReport r;
    r.medianFrame = log.medianFrame();
    std::vector<std::pair<double, double>> cuts;  // index, offset
    for (BeatEvent& e : events) {
        const Moment beat = clock.at(e.beat);
        e.ok = false;
        e.placed = e.found && beat.seen;
        if (e.placed) {
            e.offsetLow = e.shown.after - beat.by;
            e.offsetHigh = e.shown.by - beat.after;
            const double frames = framesAllowed * r.medianFrame;
            e.earlyLimit = framesAllowed > 1 ? -frames : std::max(earliest, -frames);
            const double goalLate = (framesAllowed > 1 ? frames : std::min(latest, frames)) + e.seenAfter + clock.estimateSlack;
            e.lateLimit = std::max(goalLate, e.frameTook + e.seenAfter + clock.estimateSlack);
            e.ok = e.offsetHigh >= e.earlyLimit && e.offsetLow <= e.lateLimit;
            r.outsideGoal += e.ok && e.offsetLow <= goalLate ? 0 : 1;
        } else {
            r.outsideGoal += e.inStall ? 0 : 1;
        }
        r.outside += e.ok || e.inStall ? 0 : 1;
        if (e.cut && e.found && beat.seen) cuts.emplace_back(e.beat / cutSeconds, (e.offsetLow + e.offsetHigh) / 2);
    }
    const Slope drift = fitSlope(cuts);
    r.driftPerCut = drift.slope;
    // An estimated delay may move within its slack as the show goes on (through PipeWire it grew by 40 to
    // 50 ms in the first 15 s, with the stream's gaps): that much over the cuts is no drift of the show's.
    const double estimateDrift = clock.estimateSlack / (cutCount - 1);
    r.driftLimit = std::max({driftGoal, driftErrors * drift.error, estimateDrift});
    r.driftOk = cuts.size() >= std::size_t(cutCount / 2) && std::fabs(r.driftPerCut) <= r.driftLimit;
    r.events = events;
    return r;
}

void allowFramesEitherSide(double frames) { framesAllowed = frames; }

BeatReport judgeBeats(const RunLog& log, const BeatClock& clock) {
    return judgeEvents(findEvents(log, clock.zero), log, clock);
}

int checkBeats(const RunLog& log, const BeatClock& clock, const std::string& where) {
    const BeatReport r = judgeBeats(log, clock);
    std::printf("each event against its beat %s (ms; positive: the picture is late; the window runs from %s, or "
                "one median frame before, to %s, or one median frame after, whichever is nearer, or as late as the "
                "frame that showed it took)\n",
                where.c_str(), milliseconds(earliest).c_str(), milliseconds(latest).c_str());
    for (const BeatEvent& e : r.events) {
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
    std::printf("median frame %.1f ms\n", r.medianFrame * 1000);
    printFigures(r);
    int failures = report(r.outside == 0, "every cut, cue, title and the end reach the screen on their beats " + where +
                                              ": " + describe(r));
    char text[260];
    std::snprintf(text, sizeof text, "drift per cut %+.2f ms %s (at most %.2f ms: %.1f, or %.0f times the slope's "
                  "standard error in this run, or the estimate's slack of %.0f ms over the cuts)",
                  r.driftPerCut * 1000, where.c_str(), r.driftLimit * 1000, driftGoal * 1000, driftErrors,
                  clock.estimateSlack * 1000);
    failures += report(r.driftOk, text);

    // The controls: this run's events moved as a broken show would have them, judged by the same rules.
    std::vector<BeatEvent> drifting = r.events;
    for (BeatEvent& e : drifting)
        if (e.cut) {
            const double shift = e.beat / cutSeconds * r.medianFrame / 2;
            e.shown.after += shift;
            e.shown.by += shift;
        }
    const BeatReport d = judgeEvents(drifting, log, clock);
    failures += report(newlyOutside(r, d) > 0 || (r.driftOk && !d.driftOk),
                       "control: the same run with its cuts drifting by half a frame per cut fails: " + describe(d));
    failures += checkCuesMoved(r, log, clock, -1, "early");
    failures += checkCuesMoved(r, log, clock, +1, "late");
    return failures;
}
