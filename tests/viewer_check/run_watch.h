// Watches a running show from outside: how its sound reaches the recording, when the show's window opens
// and closes, and when each frame reaches the screen, from which side of the hero and, around the cues,
// what it shows. Times are wall-clock seconds since the epoch, one clock for pictures and sound.
#pragma once

#include <string>
#include <vector>

#include "tests/viewer_check/frame_features.h"

// The recording had this many bytes by `time`, and fewer at `before`. For SDL's disk driver they are two
// polls of the file's size; for a sound server's monitor `time` is when the last of those bytes was
// played (the stream's latency taken off) and `before` equals it.
struct SizeSample {
    double before;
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
    bool measured = false;   // the whole picture was measured: only around the cues' moments
    FrameFeatures features;
};

struct RunLog {
    std::vector<SizeSample> sizes;
    bool heard = false;   // the sizes come from a sound server's monitor, not from the disk driver's file
    Moment windowOpened;  // a top-level window is mapped on the X screen
    Moment windowClosed;  // ...and no longer is
    std::vector<ShownFrame> frames;

    // The longest time between two frames reaching the screen, at least the polling interval.
    double longestFrame() const;
    // The median time between two frames reaching the screen.
    double medianFrame() const;
    // The disk driver's file grows by one mixed buffer at a time: the most common growth between two polls.
    double mixedBufferBytes() const;
};

const double watchPollSeconds = 0.01;
// The sound file named for the bare scene, which plays none: its frames are watched on the strip alone.
const char* const bareSceneSound = "-";

// Polls until process pid ends, writing one line per event to standard output. With an empty
// pulseSource it watches soundFile grow (SDL's disk driver writes it); otherwise it records that source
// of the sound server named by PULSE_SERVER into soundFile itself. Reads the titles from the working
// directory, the show's run folder.
int watchRun(int pid, const std::string& soundFile, const std::string& pulseSource);
RunLog readRunLog(const std::string& path);
// Records pulseSource to soundFile as watchRun does while a stream of its own plays `clicks` short bursts
// half a second apart on the server's default sink, and logs when each burst is heard as that stream's
// own latency tells it ("click TIME"), beside the recording's lines: a reference for the recording's dates.
int playClicks(int clicks, const std::string& soundFile, const std::string& pulseSource);
// The moments the log's "click" lines give.
std::vector<double> readClicks(const std::string& path);
