// Compares each tapped live frame with every capture still from shortly before to well after the moment
// it was drawn for, on a coarse grid of brightness (the particles of the smoke differ between any two runs
// in their detail, the scene's motion shows at any grid), and judges the best match's moment.
#include "tests/viewer_check/live_match.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <vector>

#include "tests/viewer_check/capture_image.h"

namespace fs = std::filesystem;

namespace {

// The stills compared with a frame: from this long before the moment it was drawn for to this long after.
const double stillsBefore = 100;  // ms
const double stillsAfter = 600;   // ms
const int blockSide = 8;          // pixels averaged into one brightness value before comparing
// The shift of the controls, in the run's median frames: past the one-frame limit whatever the offset
// within it that the run measured.
const double controlFrames = 3;

struct Tap {
    long moment = 0, drawnFor = 0, previous = 0, presented = 0;  // ms of show clock
    std::string file;
    // Filled by the matching: the best still's moment, and the differences seen.
    double best = NAN, bestScore = NAN, worstScore = NAN;
};

std::vector<Tap> readTaps(const std::string& folder) {
    std::ifstream in(fs::path(folder) / "taps.log");
    std::vector<Tap> taps;
    Tap t;
    while (in >> t.moment >> t.drawnFor >> t.previous >> t.presented) {
        t.file = (fs::path(folder) / ("tap-" + std::to_string(t.moment) + ".png")).string();
        taps.push_back(t);
    }
    return taps;
}

// The capture's stills by their moment in ms, from names like still-12.150.png.
std::map<double, std::string> readStills(const std::string& folder) {
    std::map<double, std::string> stills;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        double seconds = 0;
        char rest[8] = "";
        if (std::sscanf(name.c_str(), "still-%lf%7s", &seconds, rest) == 2 && std::string(rest) == ".png")
            stills[std::round(seconds * 1000)] = entry.path().string();
    }
    return stills;
}

// Mean brightness of each block of blockSide by blockSide pixels.
std::vector<double> blocks(const RgbImage& image) {
    const int columns = image.width / blockSide, rows = image.height / blockSide;
    std::vector<double> out(std::size_t(columns) * rows, 0);
    for (int y = 0; y < rows * blockSide; ++y)
        for (int x = 0; x < columns * blockSide; ++x) {
            const std::uint8_t* p = image.pixel(x, y);
            out[std::size_t(y / blockSide) * columns + x / blockSide] += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
        }
    for (double& b : out) b /= blockSide * blockSide;
    return out;
}

double meanDifference(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size() || a.empty()) return std::numeric_limits<double>::infinity();
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::fabs(a[i] - b[i]);
    return sum / double(a.size());
}

void matchTap(Tap& tap, const std::map<double, std::string>& stills) {
    const std::vector<double> live = blocks(readCapture(tap.file));
    for (auto s = stills.lower_bound(tap.drawnFor - stillsBefore); s != stills.end() && s->first <= tap.drawnFor + stillsAfter; ++s) {
        const double score = meanDifference(live, blocks(readCapture(s->second)));
        if (std::isnan(tap.bestScore) || score < tap.bestScore) {
            tap.bestScore = score;
            tap.best = s->first;
        }
        tap.worstScore = std::isnan(tap.worstScore) ? score : std::max(tap.worstScore, score);
    }
}

double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The typical spacing of the stills, ms.
double stillStep(const std::map<double, std::string>& stills) {
    std::vector<double> steps;
    for (auto s = stills.begin(); s != stills.end() && std::next(s) != stills.end(); ++s)
        steps.push_back(std::next(s)->first - s->first);
    return steps.empty() ? NAN : median(steps);
}

struct Limits {
    double frame = NAN;  // the run's median frame, ms
    double step = NAN;   // the stills' spacing, ms
};

// How many taps lie outside: the best still more than a frame (and half a still's step, its rounding)
// from the moment drawn for, or the presentation more than a frame from it. Shifts alter the copy judged.
int outside(const std::vector<Tap>& taps, const Limits& limits, double stillShift, double presentedShift,
            bool print) {
    int count = 0;
    for (const Tap& t : taps) {
        const double matched = t.best + stillShift - t.drawnFor, presented = t.presented + presentedShift - t.drawnFor;
        const bool matchOk = std::fabs(matched) <= limits.frame + limits.step / 2;
        const bool presentedOk = std::fabs(presented) <= limits.frame;
        count += matchOk && presentedOk ? 0 : 1;
        if (print)
            std::printf("  %6.3f s  drawn for %6ld ms  best still %+5.0f ms %-7s presented %+4.0f ms %-7s difference "
                        "%.2f (the worst compared %.2f)\n",
                        t.moment / 1000.0, t.drawnFor, matched, matchOk ? "ok" : "OUTSIDE", presented,
                        presentedOk ? "ok" : "OUTSIDE", t.bestScore, t.worstScore);
    }
    return count;
}

// One line of the run's figures for the benchmark's report (ms): the median frame, and the lowest and
// highest offset from the moment drawn for of the best stills and of the presentations.
void printFigures(const std::vector<Tap>& taps, const Limits& limits) {
    double matchLow = INFINITY, matchHigh = -INFINITY, presentedLow = INFINITY, presentedHigh = -INFINITY;
    for (const Tap& t : taps) {
        matchLow = std::min(matchLow, t.best - t.drawnFor);
        matchHigh = std::max(matchHigh, t.best - t.drawnFor);
        presentedLow = std::min(presentedLow, double(t.presented - t.drawnFor));
        presentedHigh = std::max(presentedHigh, double(t.presented - t.drawnFor));
    }
    std::printf("figures frame %.0f step %.0f match %.0f %.0f presented %.0f %.0f\n", limits.frame, limits.step,
                matchLow, matchHigh, presentedLow, presentedHigh);
}

int report(bool ok, const std::string& text) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", text.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int checkLiveFrames(const std::string& tapFolder, const std::string& stillsFolder) {
    std::vector<Tap> taps = readTaps(tapFolder);
    const std::map<double, std::string> stills = readStills(stillsFolder);
    if (taps.empty() || stills.empty()) return report(false, "the live show tapped frames and the capture wrote stills");
    std::vector<double> frames;
    for (Tap& t : taps) {
        matchTap(t, stills);
        frames.push_back(double(t.drawnFor - t.previous));
    }
    const Limits limits{median(frames), stillStep(stills)};
    std::printf("each tapped live frame against the capture's stills (%.0f ms apart) from %.0f ms before to %.0f ms "
                "after the moment it was drawn for; median frame %.0f ms\n",
                limits.step, stillsBefore, stillsAfter, limits.frame);
    const int failed = outside(taps, limits, 0, 0, true);
    printFigures(taps, limits);
    char text[200];
    std::snprintf(text, sizeof text, "%d of %zu tapped frames match a still, and were presented, more than a frame "
                  "(%.0f ms) from the moment they were drawn for", failed, taps.size(), limits.frame);
    int failures = report(failed == 0, text);

    // The controls, copies of this run's measurement altered as a broken show would have them.
    const double shift = controlFrames * limits.frame;
    const int late = outside(taps, limits, shift, 0, false), presentedLate = outside(taps, limits, 0, shift, false);
    std::snprintf(text, sizeof text, "control: the same frames against stills labelled %.0f ms later (a capture "
                  "whose clock runs behind) fail: %d of %zu outside", shift, late, taps.size());
    failures += report(late == int(taps.size()), text);
    std::snprintf(text, sizeof text, "control: the same frames presented %.0f ms later fail: %d of %zu outside", shift,
                  presentedLate, taps.size());
    failures += report(presentedLate == int(taps.size()), text);
    return failures;
}
