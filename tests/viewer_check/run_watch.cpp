// Polls every 10 ms: the sound file's size with stat, the X screen with one query of the window tree and,
// until the first frame shows, one small image of the screen's middle.
#include "tests/viewer_check/run_watch.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

const auto pollInterval = std::chrono::milliseconds(10);
const int probeSize = 64;  // pixels: a square in the middle of the screen, where the hero stands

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

bool middleDrawn(Display* display) {
    const Window root = DefaultRootWindow(display);
    XWindowAttributes screen;
    XGetWindowAttributes(display, root, &screen);
    XImage* image = XGetImage(display, root, (screen.width - probeSize) / 2, (screen.height - probeSize) / 2,
                              probeSize, probeSize, AllPlanes, ZPixmap);
    if (!image) return false;
    bool drawn = false;
    for (int y = 0; y < probeSize && !drawn; ++y)
        for (int x = 0; x < probeSize && !drawn; ++x) drawn = XGetPixel(image, x, y) != 0;
    XDestroyImage(image);
    return drawn;
}

}  // namespace

int watchRun(int pid, const std::string& soundFile) {
    Display* display = XOpenDisplay(nullptr);
    long long lastSize = -1;
    bool windowSeen = false, frameSeen = false;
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
        if (display && windowSeen && !frameSeen && middleDrawn(display)) {
            frameSeen = true;
            std::printf("frame %.4f %.4f\n", previous, t);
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
        } else if (kind == "window" || kind == "frame") {
            Moment& m = kind == "window" ? log.windowOpened : log.firstFrame;
            m.seen = bool(fields >> m.after >> m.by);
        }
    }
    if (log.sizes.empty()) throw std::runtime_error("no sound file sizes in " + path);
    return log;
}
