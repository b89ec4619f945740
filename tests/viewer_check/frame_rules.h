// The timeline as a viewer sees it: each timed promise of the show checked over the screen captures
// whose moment on the show clock is known to fall in the promise's window, and each check run once more
// on captures from the wrong time (or the wrong camera) to show that it would catch a broken show.
#pragma once

#include <string>
#include <vector>

#include "tests/viewer_check/frame_features.h"
#include "tests/viewer_check/run_watch.h"

struct Capture {
    std::string path;
    double grabStart = 0;  // wall clock, seconds since the epoch, around the X server's copy of the screen
    double grabEnd = 0;
    FrameFeatures features;
    bool fresh = false;    // shows another frame than the capture before it
    double earliest = 0;   // bounds of the show-clock moment of the frame it shows, in seconds
    double latest = 0;
};

// Reads the capture log ("path grab-start grab-end" per line), measures every capture and places it on the
// show clock, given that the clock started between startLow and startHigh (wall clock, seconds) and that a
// shown frame can be up to frameAge seconds older than the moment it reached the screen.
std::vector<Capture> loadCaptures(const std::string& logPath, const Titles& titles, double processStart,
                                  double startLow, double startHigh, double frameAge);

// Runs every check on the captures, each with its control, printing one line each; returns the number of
// failures. (The camera cuts are judged frame by frame against the music: beat_judge.h.)
int checkFrames(const std::vector<Capture>& captures);

// One named property of a single image, for checks against altered images; throws on an unknown name.
bool imageHas(const std::string& property, const FrameFeatures& features, std::string& detail);
