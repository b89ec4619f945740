// Places each capture on the show clock and checks the timeline's promises over the captures that fall
// in each promise's window. A capture counts only if it shows a new frame, so a stalled show cannot pass
// off an old frame as a new one.
#include "tests/viewer_check/frame_rules.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "tests/viewer_check/music_grid.h"

namespace {

const double showSeconds = endSeconds;
const int fewestCaptures = 2;         // per check and per control

// Thresholds on the measured features. A correct show gives values far from them (each run prints every
// value it measured) and a broken one falls on the other side, as each rule's control shows.
const double heroColouredLeast = 0.6;  // share of the torso box
const double heroLitLeast = 120;       // brightest channel, 0 to 255
const double heroRedLeast = 0.8;       // share of the torso box
const double heroRedMost = 0.2;
const int treeLeast = 100;             // leaf-green pixels
const int treeMost = 20;

struct Property {
    std::string name;
    std::function<bool(const FrameFeatures&)> holds;
    std::function<double(const FrameFeatures&)> value;
};

std::vector<Property> properties() {
    std::vector<Property> list = {
        {"hero-lit-in-middle",
         [](const FrameFeatures& f) { return f.heroColoured >= heroColouredLeast && f.heroLight >= heroLitLeast; },
         [](const FrameFeatures& f) { return f.heroColoured * f.heroLight; }},
        {"hero-not-red", [](const FrameFeatures& f) { return f.heroRed <= heroRedMost; },
         [](const FrameFeatures& f) { return f.heroRed; }},
        {"hero-red", [](const FrameFeatures& f) { return f.heroRed >= heroRedLeast; },
         [](const FrameFeatures& f) { return f.heroRed; }},
        {"no-smoke", [](const FrameFeatures& f) { return f.smoke <= smokeAbsentMost; },
         [](const FrameFeatures& f) { return f.smoke; }},
        {"smoke", [](const FrameFeatures& f) { return f.smoke >= smokeShownLeast; },
         [](const FrameFeatures& f) { return f.smoke; }},
        {"no-tree", [](const FrameFeatures& f) { return f.treeLeaves <= treeMost; },
         [](const FrameFeatures& f) { return double(f.treeLeaves); }},
        {"tree", [](const FrameFeatures& f) { return f.treeLeaves >= treeLeast; },
         [](const FrameFeatures& f) { return double(f.treeLeaves); }},
    };
    for (int k = 0; k < titleCount; ++k) {
        const auto match = [k](const FrameFeatures& f) { return f.titleMatch[k]; };
        list.push_back({"title" + std::to_string(k + 1) + "-shown",
                        [k](const FrameFeatures& f) { return f.titleMatch[k] >= titleShownLeast; }, match});
        list.push_back({"title" + std::to_string(k + 1) + "-hidden",
                        [k](const FrameFeatures& f) { return f.titleMatch[k] <= titleHiddenMost; }, match});
    }
    return list;
}

const Property& property(const std::string& name) {
    static const std::vector<Property> all = properties();
    for (const Property& p : all)
        if (p.name == name) return p;
    throw std::runtime_error("no image property named " + name);
}

enum class Side { any, front, back };

struct Window {
    Side side;
    double from, to;  // show-clock seconds
};

struct Rule {
    std::string promise;
    std::string property;
    Window window;
    Window control;  // where the property must hold in no capture: the wrong time, or the wrong camera
    // The share of the window's captures that must have the property. The plume's particles come and go,
    // and the hero's head can hide most of the tree when the camera stands right behind it.
    double share = 1;
    // The share of the control's captures from which the property must be absent: below 1 where the
    // control is another rule's window that itself allows misses, as the plume and the tree do.
    double controlShare = 1;
};

std::vector<Rule> rules() {
    const double smokeCue = smokeCueSeconds, treeCue = treeCueSeconds, firstTitle = titleSeconds[0];
    const double treeGrown = treeCue + 1.5, redBy = smokeCue + 1;  // seconds: grown and red beyond doubt
    const double margin = 0.2;  // seconds kept clear of each event, beyond the capture's own uncertainty
    const double mostCaptures = 0.8;
    // The plume stands at the hero's right, seen against the pale drum panel from behind; the titles'
    // pale letters would pass for smoke, so the plume is looked for before they come.
    const Window smokeSeen{Side::back, redBy, firstTitle - margin};
    std::vector<Rule> list = {
        {"hero in the middle of the picture, lit, before 12 s (front camera); control: from behind, unlit",
         "hero-lit-in-middle", {Side::front, 0, smokeCue - margin}, {Side::back, 0, smokeCue - margin}},
        {"hero not red before 12 s (front camera)", "hero-not-red", {Side::front, 0, smokeCue - margin},
         {Side::front, redBy, showSeconds}},
        {"hero red after 13 s (front camera)", "hero-red", {Side::front, redBy, showSeconds},
         {Side::front, 0, smokeCue - margin}},
        {"no smoke before 12 s", "no-smoke", {Side::any, 0, smokeCue - margin}, smokeSeen, 1, mostCaptures},
        {"smoke beside the hero after 13 s (back camera)", "smoke", smokeSeen, {Side::back, 0, smokeCue - margin},
         mostCaptures},
        {"no tree before 19 s (back camera)", "no-tree", {Side::back, 0, treeCue - margin},
         {Side::back, treeGrown, showSeconds}, 1, mostCaptures},
        {"tree after 20.5 s (back camera)", "tree", {Side::back, treeGrown, showSeconds},
         {Side::back, 0, treeCue - margin}, mostCaptures},
    };
    const char* names[titleCount] = {"first", "second", "third"};
    const double* due = titleSeconds;
    for (int k = 0; k < titleCount; ++k) {
        const std::string title = "title" + std::to_string(k + 1);
        const Window before{Side::any, 0, due[k] - margin}, after{Side::any, due[k] + margin, showSeconds};
        list.push_back({std::string(names[k]) + " title in its rectangle after " + std::to_string(int(due[k])) + " s",
                        title + "-shown", after, before});
        list.push_back({std::string(names[k]) + " title not shown before " + std::to_string(int(due[k])) + " s",
                        title + "-hidden", before, after});
    }
    return list;
}

bool sideFits(Side want, CameraSide side) {
    return want == Side::any || (want == Side::front && side == CameraSide::front) ||
           (want == Side::back && side == CameraSide::back);
}

std::vector<const Capture*> inWindow(const std::vector<Capture>& captures, const Window& w) {
    std::vector<const Capture*> found;
    for (const Capture& c : captures)
        if (c.fresh && c.earliest >= w.from && c.latest <= w.to && sideFits(w.side, c.features.side))
            found.push_back(&c);
    return found;
}

std::string fileName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

int report(bool ok, const std::string& text) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", text.c_str());
    return ok ? 0 : 1;
}

// The rule's share of the captures in its window must have the property, and its control's share of those
// in its control must not.
int checkRule(const Rule& rule, const std::vector<Capture>& captures) {
    const Property& p = property(rule.property);
    const auto chosen = inWindow(captures, rule.window);
    std::ostringstream text;
    text << rule.promise << " [" << rule.property << "]:";
    int holding = 0;
    for (const Capture* c : chosen) {
        const bool holds = p.holds(c->features);
        holding += holds ? 1 : 0;
        text << " " << fileName(c->path) << "=" << p.value(c->features) << (holds ? "" : "(no)");
    }
    text << " -- " << holding << " of " << chosen.size() << " (at least " << int(rule.share * 100) << "%)";
    const bool enough = int(chosen.size()) >= fewestCaptures && holding >= rule.share * chosen.size();
    int failures = report(enough, text.str());

    const auto wrong = inWindow(captures, rule.control);
    int caught = 0;
    for (const Capture* c : wrong) caught += p.holds(c->features) ? 0 : 1;
    std::ostringstream control;
    control << "control for [" << rule.property << "]: the property is absent from " << caught << " of "
            << wrong.size() << " captures from the wrong time or camera (at least " << int(rule.controlShare * 100) << "%)";
    failures += report(int(wrong.size()) >= fewestCaptures && caught >= rule.controlShare * wrong.size(), control.str());
    return failures;
}

void printCapture(const Capture& c) {
    const FrameFeatures& f = c.features;
    std::printf("  %-12s show %6.2f..%6.2f s %-5s %-5s bright %5.1f hue %6.1f hero %.2f/%.2f/%5.1f smoke %.4f "
                "tree %5d titles %.2f %.2f %.2f\n",
                fileName(c.path).c_str(), c.earliest, c.latest, c.fresh ? "new" : "same", sideName(f.side),
                f.brightness, f.backdropHue, f.heroColoured, f.heroRed, f.heroLight, f.smoke, f.treeLeaves,
                f.titleMatch[0], f.titleMatch[1], f.titleMatch[2]);
}

}  // namespace

std::vector<Capture> loadCaptures(const std::string& logPath, const Titles& titles, double processStart,
                                  double startLow, double startHigh, double frameAge) {
    std::ifstream log(logPath);
    if (!log) throw std::runtime_error("cannot open the capture log " + logPath);
    std::vector<Capture> captures;
    std::vector<std::uint8_t> previousPixels;
    double previousGrab = processStart;
    Capture c;
    while (log >> c.path >> c.grabStart >> c.grabEnd) {
        const RgbImage image = readCapture(c.path);
        c.features = measureFrame(image, titles);
        c.fresh = image.rgb != previousPixels && c.features.brightness > 0;
        // The frame reached the screen after the previous capture saw another one, and before this grab ended.
        c.earliest = previousGrab - frameAge - startHigh;
        c.latest = c.grabEnd - startLow;
        captures.push_back(c);
        previousPixels = image.rgb;
        previousGrab = c.grabStart;
    }
    return captures;
}

int checkFrames(const std::vector<Capture>& captures) {
    std::printf("captures (show-clock bounds of the frame shown; side; brightness; backdrop hue; hero "
                "coloured/red/light; smoke; tree; title matches):\n");
    for (const Capture& c : captures) printCapture(c);
    int failures = 0;
    for (const Rule& rule : rules()) failures += checkRule(rule, captures);
    return failures;
}

bool imageHas(const std::string& name, const FrameFeatures& features, std::string& detail) {
    const Property& p = property(name);
    detail = name + " = " + std::to_string(p.value(features));
    return p.holds(features);
}
