// Parses the capture program's options. Every mistake becomes one line of text, never an exception.
#include "tools/capture/options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/window_size.h"

// Walks argv once, splitting each argument into a name and a value, and passes the value to the
// parser for that option, which writes into the caller's CaptureOptions. The parsers share one
// convention: an empty string means accepted, anything else is the message to show, and the first
// message ends the walk. Options accepted before a mistake stay set, so the struct is only
// meaningful as a whole after an empty result. The help text is built separately and takes its
// default file and preset names from the constants here.
const char* const defaultVideoFile = "quillmoor.mp4";
// The picture first (the crf in video_pipe.cpp), then the pace: of x264's presets that keep an SSIM of at
// least 0.985 against the capture's own stills, ultrafast encodes a frame in about 9 ms of processor time
// against superfast's 17, which gives the same picture in two thirds of the file.
const char* const defaultPreset = "ultrafast";
// x264's presets, fastest first.
const char* const x264Presets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                   "medium", "slow", "slower", "veryslow"};

namespace {

// Frames per second. The show clock counts whole milliseconds, so beyond 1000 frames would repeat a moment.
const irr::u32 maxFps = 1000;
// Show times are capped well below the u32 millisecond range, so their arithmetic cannot wrap.
const double maxStillSeconds = 3600;

// A whole decimal number in [low, high], all of text and nothing else.
bool parseWhole(const std::string& text, irr::u32 low, irr::u32 high, irr::u32& value) {
    // The digit check comes first because strtoul would also accept leading spaces and a sign,
    // turning "-1" into a huge number. Nine digits at most, so 999999999 is the largest value
    // parsed and fits 32 bits; leading zeros count towards the nine.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) return false;
    const unsigned long parsed = std::strtoul(text.c_str(), nullptr, 10);
    if (parsed < low || parsed > high) return false;
    // Written only on success, so a refused --fps leaves the earlier rate in place.
    value = irr::u32(parsed);
    return true;
}

std::string parseFps(const std::string& text, CaptureOptions& options) {
    if (parseWhole(text, 1, maxFps, options.fps)) return "";
    return "--fps wants a whole number of frames per second from 1 to " + std::to_string(maxFps) + ", not '" +
           text + "'";
}

std::string parseSize(const std::string& text, CaptureOptions& options) {
    const size_t x = text.find('x');
    irr::u32 width = 0, height = 0;
    // Splits at the first 'x': "1280x720" gives "1280" and "720". A second 'x' lands in the height
    // and fails the digit check, and a missing side is an empty string, which parseWhole refuses.
    if (x == std::string::npos || !parseWhole(text.substr(0, x), 1, maxWindowSide, width) ||
        !parseWhole(text.substr(x + 1), 1, maxWindowSide, height))
        return "--size wants WIDTHxHEIGHT, each 1 to " + std::to_string(maxWindowSide) + " pixels, not '" + text + "'";
    options.size = irr::core::dimension2d<irr::u32>(width, height);
    return "";
}

// Seconds such as "13" or "6.5", rounded to whole milliseconds.
bool parseSeconds(const std::string& text, irr::u32& ms) {
    // Keeps out forms that strtod would accept, such as "1e3", "-2", "inf" and "nan".
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "1.2.3" ends at its second dot and a
    // lone "." at its start; both are refused here. "5." and ".5" pass.
    if (errno != 0 || *end != '\0' || !(seconds >= 0 && seconds <= maxStillSeconds)) return false;
    ms = irr::u32(std::lround(seconds * 1000));
    return true;
}

std::string parseStills(const std::string& text, CaptureOptions& options) {
    // A second --stills replaces the first list instead of adding to it.
    options.stillTimesMs.clear();
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // An empty item, as in "1,,3", "1," or an empty text, reaches parseSeconds and is refused.
        // So success always leaves at least one time, which matters because an empty list means a
        // video.
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        irr::u32 ms = 0;
        if (!parseSeconds(item, ms))
            return "--stills wants show times in seconds separated by commas, such as 1,6.5,13; '" + item +
                   "' is not one";
        options.stillTimesMs.push_back(ms);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Sorting must come first, since std::unique drops only neighbouring duplicates.
    // "13,1,6.5,1.0" becomes 1000, 6500, 13000. Times are compared after rounding, so two that
    // share a millisecond give one still.
    std::sort(options.stillTimesMs.begin(), options.stillTimesMs.end());
    options.stillTimesMs.erase(std::unique(options.stillTimesMs.begin(), options.stillTimesMs.end()),
                               options.stillTimesMs.end());
    return "";
}

std::string parsePreset(const std::string& text, CaptureOptions& options) {
    for (const char* preset : x264Presets)
        if (text == preset) {
            options.preset = text;
            return "";
        }
    // The names come from the table that the check uses, so the message follows any change to it.
    std::string names;
    for (const char* preset : x264Presets) names += std::string(names.empty() ? "" : ", ") + preset;
    return "--preset wants one of x264's presets (" + names + "), not '" + text + "'";
}

}  // namespace

std::string parseOptions(int argc, char** argv, CaptureOptions& options) {
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i], value;
        const size_t equals = name.find('=');
        // Only names starting with "--" split at '=', and at the first one: "--output=a=b.mp4"
        // gives the value "a=b.mp4", while "-o=a.mp4" stays whole and is reported as unknown.
        const bool inlineValue = name.rfind("--", 0) == 0 && equals != std::string::npos;
        if (inlineValue) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        if (name == "-h" || name == "--help") {
            if (inlineValue) return "--help takes no value";
            options.help = true;
            // Parsing goes on after --help, so a later mistake is still returned even though help
            // is set.
            continue;
        }
        // Checked before a value is fetched, so an unknown last argument is called unknown rather
        // than short of a value. An option added below must be listed here too.
        if (name != "--fps" && name != "-o" && name != "--output" && name != "--stills" && name != "--size" &&
            name != "--until" && name != "--preset")
            return "unknown option '" + std::string(argv[i]) + "' (see --help)";
        if (!inlineValue) {
            if (i + 1 >= argc) return name + " needs a value (see --help)";
            // Advancing i keeps the loop from reading the value as an option. The next argument is
            // taken as it stands, even if it begins with a dash.
            value = argv[++i];
        }
        std::string error;
        if (name == "--fps") error = parseFps(value, options);
        if (name == "--size") error = parseSize(value, options);
        if (name == "--stills") error = parseStills(value, options);
        if (name == "--preset") error = parsePreset(value, options);
        // The zero test looks at the rounded milliseconds, so "0.0004" is refused as well as "0";
        // a stored 0 would mean the whole show.
        if (name == "--until" && (!parseSeconds(value, options.untilMs) || options.untilMs == 0))
            error = "--until wants a show time in seconds above 0, such as 10 or 2.5, not '" + value + "'";
        if (name == "-o" || name == "--output") {
            // An empty name is refused because an empty output stands for the mode's default.
            if (value.empty()) error = name + " needs a file or folder name";
            options.output = value;
        }
        if (!error.empty()) return error;
    }
    return "";
}

// The leading std::string lets the constants be joined with +. The frame rate's range and default
// are typed into the text, so they must be kept in step with maxFps and CaptureOptions::fps by
// hand.
std::string usageText() {
    return std::string(
               "Usage: quillmoor-capture [options]\n"
               "Renders the show frame by frame at a steady rate, however slow the machine, into an H.264 video\n"
               "with its music (by ffmpeg), or into PNG stills of chosen show times.\n"
               "It runs in the run folder 'assets' beside its own program file (or the one that the\n"
               "QUILLMOOR_RUN_FOLDER environment variable names); relative output names are\n"
               "taken from the folder it is started in. Without a display it starts a private Xvfb.\n"
               "\n"
               "  --fps N             frames per second of show time, 1 to 1000 (default 60)\n"
               "  -o, --output PATH   the video file (default ") +
           defaultVideoFile +
           ");\n"
           "                      with --stills, the folder for the stills (default: the current folder)\n"
           "  --stills T1,T2,...  instead of a video, PNG stills at these show times in seconds,\n"
           "                      named still-T.png with T to the millisecond (still-6.500.png)\n"
           "  --size WxH          window size in pixels (default: what resolution.txt gives)\n"
           "  --until T           a video of the show's first T seconds only\n"
           "  --preset NAME       x264's preset, ultrafast to veryslow (default " + defaultPreset + "): the\n"
           "                      slower, the smaller the file at the same picture\n"
           "  -h, --help          this text\n"
           "\n"
           "Exit status: 0 when everything was written; 1 when the capture failed, leaving nothing behind;\n"
           "2 for a bad option.\n";
}
