// The capture program's command line: frame rate, output, stills, window size and the encoder's preset.
#pragma once

#include <irrlicht.h>

#include <string>
#include <vector>

extern const char* const defaultVideoFile;
extern const char* const defaultPreset;

struct CaptureOptions {
    irr::u32 fps = 60;
    std::string output;                  // as given; empty means the default of the mode
    std::vector<irr::u32> stillTimesMs;  // show times of the stills, ascending; empty means a video
    irr::core::dimension2d<irr::u32> size{0, 0};  // 0 x 0 means "what resolution.txt gives"
    irr::u32 untilMs = 0;                // a video of the show up to this show time; 0 means all of it
    std::string preset = defaultPreset;  // x264's preset: slower ones give a better picture at the same size
    bool help = false;
};


// Fills options from argv. Returns an empty string, or one line saying what is wrong.
std::string parseOptions(int argc, char** argv, CaptureOptions& options);

// The text that --help prints.
std::string usageText();
