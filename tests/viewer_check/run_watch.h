// Watches a running show from outside: how the sound file grows, when the show's window opens and when
// its first frame reaches the screen. Times are wall-clock seconds since the epoch.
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

struct RunLog {
    std::vector<SizeSample> sizes;
    Moment windowOpened;  // a top-level window is mapped on the X screen
    Moment firstFrame;    // the middle of the screen is no longer black
};

// Polls until process pid ends, writing one line per event to standard output.
int watchRun(int pid, const std::string& soundFile);
RunLog readRunLog(const std::string& path);
