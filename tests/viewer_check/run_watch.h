// Watches a running show from outside: how the sound file grows, when the show's window opens, and when
// each frame reaches the screen and from which side of the hero. Times are wall-clock seconds since the epoch.
#pragma once

#include <string>
#include <vector>

struct SizeSample {
    double time;
    double bytes;
};

// A moment known to lie after one observation and no later than the next.
struct Moment {
    double after = 0;
    double by = 0;
    bool seen = false;
};

// A new frame on the screen, seen as a change of a strip across the middle of the screen.
struct ShownFrame {
    Moment shown;
    double backdropHue = 0;  // blue minus red on the strip beside the hero, as in the captures
    double heroLight = 0;    // median brightest channel across the hero's chest, 0 to 255
};

struct RunLog {
    std::vector<SizeSample> sizes;
    Moment windowOpened;  // a top-level window is mapped on the X screen
    std::vector<ShownFrame> frames;

    // The longest time between two frames reaching the screen, at least the polling interval.
    double longestFrame() const;
};

const double watchPollSeconds = 0.01;

// Polls until process pid ends, writing one line per event to standard output.
int watchRun(int pid, const std::string& soundFile);
RunLog readRunLog(const std::string& path);
