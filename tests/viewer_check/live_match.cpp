// Compares each tapped live frame with every capture still from shortly before to well after the moment
// it was drawn for, on a coarse grid of brightness (the particles of the smoke differ between any two runs
// in their detail, the scene's motion shows at any grid), and judges the best match's moment, the frame's
// presentation and the frame before it against one frame of the bare engine measured beside the show.
#include "tests/viewer_check/live_match.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <vector>

#include "tests/viewer_check/capture_image.h"

namespace fs = std::filesystem;

namespace {

// The stills compared with a frame: from this long before the moment it was drawn for to this long after.
const double stillsBefore = 100;  // ms
const double stillsAfter = 600;   // ms
const int blockSide = 8;          // pixels averaged into one brightness value before comparing
// The bare engine's median frame, measured beside the show (tests/bare_scene.cpp), in this file.
const char* const baselineFile = "baseline.log";
// The show's frames, at their median over the tapped frames, must be shorter than this many of the bare
// engine's: the bare engine draws the show's scene with its smoke going and its tree grown, so the show's
// frames cost about what its do (0.86 to 1.10 of them measured), and a show at half its frame rate has
// twice its own, beyond this limit.
const double slowestFrames = 1.5;
// The cues, on the music's grid (ms of show clock): the smoke, the tree and the three titles. The
// stall control falls on the first tap within cueTapWithin after each.
const double cueMoments[] = {12000, 19000, 30000, 35000, 40000};
const double cueTapWithin = 500;  // ms
// The controls' alterations: a stall at each cue's tap, and stills labelled this many frames later.
const double stallMs = 300;
const double stillsLateFrames = 2;

using Blocks = std::vector<double>;  // brightness of each block, rows from the top

struct Tap {
    long moment = 0, drawnFor = 0, previous = 0, presented = 0;  // ms of show clock
    Blocks blocks;
};

// Stills by their moment in ms.
using Stills = std::map<double, Blocks>;

// Mean brightness of each block of blockSide by blockSide pixels.
Blocks blocksOf(const RgbImage& image) {
    const int columns = image.width / blockSide, rows = image.height / blockSide;
    Blocks out(std::size_t(columns) * rows, 0);
    for (int y = 0; y < rows * blockSide; ++y)
        for (int x = 0; x < columns * blockSide; ++x) {
            const std::uint8_t* p = image.pixel(x, y);
            out[std::size_t(y / blockSide) * columns + x / blockSide] += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
        }
    for (double& b : out) b /= blockSide * blockSide;
    return out;
}

std::vector<Tap> readTaps(const std::string& folder) {
    std::ifstream in(fs::path(folder) / "taps.log");
    std::vector<Tap> taps;
    Tap t;
    while (in >> t.moment >> t.drawnFor >> t.previous >> t.presented) {
        t.blocks = blocksOf(readCapture((fs::path(folder) / ("tap-" + std::to_string(t.moment) + ".png")).string()));
        taps.push_back(t);
    }
    return taps;
}

// The capture's stills, from names like still-12.150.png, that some tap compares.
Stills readStills(const std::string& folder, const std::vector<Tap>& taps) {
    Stills stills;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        double seconds = 0;
        char rest[8] = "";
        if (std::sscanf(name.c_str(), "still-%lf%7s", &seconds, rest) != 2 || std::string(rest) != ".png") continue;
        const double ms = std::round(seconds * 1000);
        for (const Tap& t : taps)
            if (ms >= t.drawnFor - stillsBefore && ms <= t.drawnFor + stillsAfter) {
                stills[ms] = blocksOf(readCapture(entry.path().string()));
                break;
            }
    }
    return stills;
}

// The bare engine's median frame from its line "median frame MS COUNT" among the engine's log, or NAN.
double readBaselineFrame(const std::string& folder) {
    std::ifstream in(fs::path(folder) / baselineFile);
    for (std::string line; std::getline(in, line);) {
        double ms = NAN;
        if (std::sscanf(line.c_str(), "median frame %lf", &ms) == 1) return ms;
    }
    return NAN;
}

double meanDifference(const Blocks& a, const Blocks& b) {
    if (a.size() != b.size() || a.empty()) return std::numeric_limits<double>::infinity();
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::fabs(a[i] - b[i]);
    return sum / double(a.size());
}

double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The typical spacing of the stills, ms: the step the capture was asked for.
double stillStep(const Stills& stills) {
    std::vector<double> steps;
    for (auto s = stills.begin(); s != stills.end() && std::next(s) != stills.end(); ++s)
        steps.push_back(std::next(s)->first - s->first);
    return steps.empty() ? NAN : median(steps);
}

struct Match {
    double best = NAN, bestScore = NAN, worstScore = NAN;  // the best still's moment, and the differences
};

Match bestStill(const Tap& tap, const Stills& stills) {
    Match m;
    for (auto s = stills.lower_bound(tap.drawnFor - stillsBefore); s != stills.end() && s->first <= tap.drawnFor + stillsAfter; ++s) {
        const double score = meanDifference(tap.blocks, s->second);
        if (std::isnan(m.bestScore) || score < m.bestScore) {
            m.bestScore = score;
            m.best = s->first;
        }
        m.worstScore = std::isnan(m.worstScore) ? score : std::max(m.worstScore, score);
    }
    return m;
}

struct Verdict {
    std::vector<bool> tapOutside;  // the best still or the presentation more than a frame off, by tap
    int outside = 0;               // how many taps are
    double showFrame = NAN;        // the median of the tapped frames' distance from the frame before, ms
    bool framesOk = false;         // within slowestFrames of the bare engine's frame
    double matchLow = INFINITY, matchHigh = -INFINITY, presentedLow = INFINITY, presentedHigh = -INFINITY;
    bool ok() const { return outside == 0 && framesOk; }
};

// The whole judge, on a tap log and its stills as given: the best still within one frame (and half a
// still's step, its rounding) of the moment drawn for; that moment within one frame of the frame's time on
// the screen; and the show's frames within slowestFrames of the frame. frame: the bare engine's median
// frame, ms.
Verdict judge(const std::vector<Tap>& taps, const Stills& stills, double frame, bool print) {
    Verdict v;
    const double step = stillStep(stills);
    std::vector<double> gaps;
    for (const Tap& t : taps) {
        const Match m = bestStill(t, stills);
        const double matched = m.best - t.drawnFor, presented = double(t.presented - t.drawnFor);
        const bool matchOk = std::fabs(matched) <= frame + step / 2;
        // The show draws each frame for the middle of its time on the screen, so a frame on time is presented
        // about half a frame before its moment. Its time on the screen is taken as one frame from its
        // presentation (its real one ends at the next presentation, which the tap's readback delays), and
        // the moment must lie within a frame of that: presented from two frames before it to one after.
        const bool presentedOk = presented <= frame && presented >= -2 * frame;
        v.tapOutside.push_back(!matchOk || !presentedOk);
        v.outside += v.tapOutside.back() ? 1 : 0;
        gaps.push_back(double(t.drawnFor - t.previous));
        v.matchLow = std::min(v.matchLow, matched);
        v.matchHigh = std::max(v.matchHigh, matched);
        v.presentedLow = std::min(v.presentedLow, presented);
        v.presentedHigh = std::max(v.presentedHigh, presented);
        if (print)
            std::printf("  %6.3f s  drawn for %6ld ms, %4.0f ms after the frame before  best still %+5.0f ms %-7s "
                        "presented %+4.0f ms %-7s difference %.2f (the worst compared %.2f)\n",
                        t.moment / 1000.0, t.drawnFor, gaps.back(), matched, matchOk ? "ok" : "OUTSIDE", presented,
                        presentedOk ? "ok" : "OUTSIDE", m.bestScore, m.worstScore);
    }
    v.showFrame = median(gaps);
    v.framesOk = v.showFrame < slowestFrames * frame;
    return v;
}

bool atCue(const Tap& t) {
    for (const double cue : cueMoments)
        if (t.moment >= cue && t.moment < cue + cueTapWithin) return true;
    return false;
}

int report(bool ok, const std::string& text) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", text.c_str());
    return ok ? 0 : 1;
}

std::string describe(const Verdict& v, std::size_t taps) {
    char text[160];
    std::snprintf(text, sizeof text, "%d of %zu taps outside, the show's frames at their median %.0f ms", v.outside,
                  taps, v.showFrame);
    return text;
}

// The controls: the run's own tap log and stills, altered as a broken show or capture would have them
// and judged again by the whole judge, which must reject each, and on every tap the alteration touches.
int checkControls(const std::vector<Tap>& taps, const Stills& stills, double frame) {
    int failures = 0;
    const double late = stillsLateFrames * frame;
    Stills lateStills;
    for (const auto& [ms, blocks] : stills) lateStills[ms + late] = blocks;
    const Verdict stillsLate = judge(taps, lateStills, frame, false);
    failures += report(stillsLate.outside == int(taps.size()),
                       "control: the stills labelled " + std::to_string(int(late)) + " ms later (a capture whose "
                       "clock runs behind) fail on every tap: " + describe(stillsLate, taps.size()));

    std::vector<Tap> stalled = taps;
    int cueTaps = 0;
    for (Tap& t : stalled)
        if (atCue(t)) {
            t.presented += long(stallMs);
            ++cueTaps;
        }
    const Verdict stall = judge(stalled, stills, frame, false);
    bool everyCueOutside = cueTaps > 0;
    for (std::size_t i = 0; i < taps.size(); ++i) everyCueOutside = everyCueOutside && (!atCue(taps[i]) || stall.tapOutside[i]);
    failures += report(everyCueOutside,
                       "control: each cue's tapped frame presented " + std::to_string(int(stallMs)) + " ms late fails (" +
                       std::to_string(cueTaps) + " cue taps): " + describe(stall, taps.size()));

    std::vector<Tap> halfRate = taps;
    for (Tap& t : halfRate) t.previous = t.drawnFor - 2 * (t.drawnFor - t.previous);
    const Verdict half = judge(halfRate, stills, frame, false);
    failures += report(!half.framesOk, "control: every frame twice as long as the frame before (the show at half its "
                                       "frame rate) fails: " + describe(half, taps.size()));
    return failures;
}

}  // namespace

int checkLiveFrames(const std::string& tapFolder, const std::string& stillsFolder) {
    const std::vector<Tap> taps = readTaps(tapFolder);
    const Stills stills = readStills(stillsFolder, taps);
    const double frame = readBaselineFrame(tapFolder);
    if (taps.empty() || stills.empty() || !(frame > 0))
        return report(false, "the live show tapped frames, the capture wrote stills and the bare engine beside the "
                             "show measured its frame (" + (fs::path(tapFolder) / baselineFile).string() + ")");
    std::printf("each tapped live frame against the capture's stills (%.0f ms apart) from %.0f ms before to %.0f ms "
                "after the moment it was drawn for; one frame: the bare engine's median beside the show, %.1f ms\n",
                stillStep(stills), stillsBefore, stillsAfter, frame);
    const Verdict v = judge(taps, stills, frame, true);
    // One line of the run's figures for the benchmark's report (ms).
    std::printf("figures frame %.1f step %.0f match %.0f %.0f presented %.0f %.0f show_frame %.0f\n", frame,
                stillStep(stills), v.matchLow, v.matchHigh, v.presentedLow, v.presentedHigh, v.showFrame);
    int failures = report(v.outside == 0, std::to_string(v.outside) + " of " + std::to_string(taps.size()) +
                                              " tapped frames match a still, or were on the screen, more than a frame "
                                              "from the moment they were drawn for");
    char text[160];
    std::snprintf(text, sizeof text, "the show's tapped frames, at their median %.0f ms after the frame before, "
                  "shorter than %.1f of the bare engine's frames (%.0f ms)", v.showFrame, slowestFrames, slowestFrames * frame);
    failures += report(v.framesOk, text);
    return failures + checkControls(taps, stills, frame);
}
