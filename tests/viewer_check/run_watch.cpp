// Polls every 10 ms: the sound file's size with stat, the X screen with one query of the window tree until
// the show's window opens and then with one image of a strip across the middle of the screen.
#include "tests/viewer_check/run_watch.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

const auto pollInterval = std::chrono::duration<double>(watchPollSeconds);
// Rows crossing the hero's chest and the backdrop panels on either side, below the first titles and above
// the last: every frame moves something here.
const int stripTop = 300;
const int stripRows = 16;
const int backdropColumns = 300;  // pixels at either end of the strip that show the backdrop
// Columns across the hero's chest, always in the middle because both cameras aim at the hero. The lights
// stand on the front camera's side, so the hero is lit from the front and dark from behind.
const int heroColumnsFrom = 496;
const int heroColumnsTo = 528;

double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool anyWindowMapped(Display* display) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
    bool mapped = false;
    for (unsigned i = 0; i < count && !mapped; ++i) {
        XWindowAttributes attributes;
        mapped = XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable;
    }
    if (children) XFree(children);
    return mapped;
}

struct Strip {
    std::vector<unsigned long> pixels;
    double backdropHue = 0;
    double heroLight = 0;
    bool drawn = false;
};

// The brightest channel of pixel p, 0 to 255.
double brightestChannel(const XImage* image, unsigned long p) {
    return std::max({double(p & image->red_mask) / image->red_mask, double(p & image->green_mask) / image->green_mask,
                     double(p & image->blue_mask) / image->blue_mask}) * 255;
}

Strip readStrip(Display* display) {
    const Window root = DefaultRootWindow(display);
    XWindowAttributes screen;
    XGetWindowAttributes(display, root, &screen);
    Strip strip;
    XImage* image = XGetImage(display, root, 0, stripTop, screen.width, stripRows, AllPlanes, ZPixmap);
    if (!image) return strip;
    double hueSum = 0;
    long hueCount = 0;
    std::vector<double> heroLights;
    for (int y = 0; y < stripRows; ++y)
        for (int x = 0; x < screen.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            strip.pixels.push_back(p);
            strip.drawn = strip.drawn || p != 0;
            if (x >= heroColumnsFrom && x < heroColumnsTo) heroLights.push_back(brightestChannel(image, p));
            if (x >= backdropColumns && x < screen.width - backdropColumns) continue;
            hueSum += double(p & image->blue_mask) / image->blue_mask * 255 -
                      double(p & image->red_mask) / image->red_mask * 255;
            ++hueCount;
        }
    XDestroyImage(image);
    strip.backdropHue = hueCount ? hueSum / hueCount : 0;
    // The median, so that a smoke puff drifting across part of the hero does not light it.
    std::nth_element(heroLights.begin(), heroLights.begin() + heroLights.size() / 2, heroLights.end());
    strip.heroLight = heroLights.empty() ? 0 : heroLights[heroLights.size() / 2];
    return strip;
}

}  // namespace

int watchRun(int pid, const std::string& soundFile) {
    Display* display = XOpenDisplay(nullptr);
    long long lastSize = -1;
    bool windowSeen = false;
    std::vector<unsigned long> lastPixels;
    double previous = now();
    while (kill(pid, 0) == 0) {
        const double t = now();
        struct stat info {};
        const long long size = stat(soundFile.c_str(), &info) == 0 ? info.st_size : 0;
        if (size != lastSize) std::printf("size %.4f %lld\n", t, size);
        lastSize = size;
        if (display && !windowSeen && anyWindowMapped(display)) {
            windowSeen = true;
            std::printf("window %.4f %.4f\n", previous, t);
        }
        if (display && windowSeen) {
            const Strip strip = readStrip(display);
            if (strip.drawn && strip.pixels != lastPixels)
                std::printf("frame %.4f %.4f %.1f %.1f\n", previous, t, strip.backdropHue, strip.heroLight);
            lastPixels = strip.pixels;
        }
        std::fflush(stdout);
        previous = t;
        std::this_thread::sleep_for(pollInterval);
    }
    if (display) XCloseDisplay(display);
    return 0;
}

RunLog readRunLog(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open the watch log " + path);
    RunLog log;
    std::string line, kind;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        fields >> kind;
        if (kind == "size") {
            SizeSample s{};
            if (fields >> s.time >> s.bytes) log.sizes.push_back(s);
        } else if (kind == "window") {
            log.windowOpened.seen = bool(fields >> log.windowOpened.after >> log.windowOpened.by);
        } else if (kind == "frame") {
            ShownFrame f;
            f.shown.seen = bool(fields >> f.shown.after >> f.shown.by >> f.backdropHue >> f.heroLight);
            if (f.shown.seen) log.frames.push_back(f);
        }
    }
    if (log.sizes.empty()) throw std::runtime_error("no sound file sizes in " + path);
    return log;
}

double RunLog::longestFrame() const {
    double longest = watchPollSeconds;
    for (std::size_t i = 1; i < frames.size(); ++i)
        longest = std::max(longest, frames[i].shown.by - frames[i - 1].shown.after);
    return longest;
}
