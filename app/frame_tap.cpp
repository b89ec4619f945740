// The frame tap: reads the environment once, notes the tapped frames as they are drawn, and reads each
// back once it has been presented.
#include "app/frame_tap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/back_buffer.h"
#include "stage/stage.h"

const char* const frameTapVariable = "QUILLMOOR_FRAME_TAP";
const char* const frameTapFolderVariable = "QUILLMOOR_FRAME_TAP_FOLDER";

namespace {

const char* const logName = "taps.log";

struct FrameTap {
    bool environmentRead = false;
    std::vector<irr::u32> moments;  // still to tap, earliest first
    std::string folder;
    irr::u32 previousDrawnForMs = 0;
    // The frame noted and not yet read back: the moments it stands for (a frame past two moments
    // stands for both), when it was drawn for, and when the frame before it was.
    std::vector<irr::u32> dueMoments;
    irr::u32 dueDrawnForMs = 0;
    irr::u32 duePreviousMs = 0;
    std::vector<irr::u8> pixels;
};
FrameTap tap;

void readEnvironment() {
    tap.environmentRead = true;
    const char* moments = std::getenv(frameTapVariable);
    if (!moments) return;
    std::istringstream list(moments);
    std::string item;
    while (std::getline(list, item, ','))
        if (!item.empty()) tap.moments.push_back(irr::u32(std::strtoul(item.c_str(), nullptr, 10)));
    std::sort(tap.moments.begin(), tap.moments.end());
    const char* folder = std::getenv(frameTapFolderVariable);
    tap.folder = folder && *folder ? folder : ".";
}

}  // namespace

void tapFrame(irr::u32 drawnForMs) {
    if (!tap.environmentRead) readEnvironment();
    if (tap.moments.empty()) return;
    const auto due = std::upper_bound(tap.moments.begin(), tap.moments.end(), drawnForMs);
    if (due != tap.moments.begin()) {
        tap.dueMoments.assign(tap.moments.begin(), due);
        tap.moments.erase(tap.moments.begin(), due);
        tap.dueDrawnForMs = drawnForMs;
        tap.duePreviousMs = tap.previousDrawnForMs;
    }
    tap.previousDrawnForMs = drawnForMs;
}

void tapPresented(irr::u32 showClockMs) {
    if (tap.dueMoments.empty()) return;
    const irr::core::dimension2d<irr::u32> size = stage.driver->getScreenSize();
    readBackFrame(size, tap.pixels);  // the frame just presented (app/back_buffer.h)
    std::FILE* log = std::fopen((tap.folder + "/" + logName).c_str(), "a");
    for (const irr::u32 moment : tap.dueMoments) {
        const std::string file = tap.folder + "/tap-" + std::to_string(moment) + ".png";
        if (!writeStill(file, size, tap.pixels)) std::fprintf(stderr, "quillmoor: the frame tap cannot write %s\n", file.c_str());
        if (log) std::fprintf(log, "%u %u %u %u\n", moment, tap.dueDrawnForMs, tap.duePreviousMs, showClockMs);
    }
    if (log) std::fclose(log);
    tap.dueMoments.clear();
}
