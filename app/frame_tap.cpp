// The frame tap: reads the environment once, reads tapped frames back before they are presented, writes
// them after, so that the writing delays the next frame rather than the tapped one.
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
    // The frame read back and not yet written: the moments it stands for (a frame past two moments
    // stands for both), when it was drawn for, and when the frame before it was.
    std::vector<irr::u32> heldMoments;
    irr::u32 heldDrawnForMs = 0;
    irr::u32 heldPreviousMs = 0;
    std::vector<irr::u8> rgb;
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

void writeHeldFrame(irr::u32 presentedMs) {
    const irr::core::dimension2d<irr::u32> size = stage.driver->getScreenSize();
    std::FILE* log = std::fopen((tap.folder + "/" + logName).c_str(), "a");
    for (const irr::u32 moment : tap.heldMoments) {
        const std::string file = tap.folder + "/tap-" + std::to_string(moment) + ".png";
        if (!writeStill(file, size, tap.rgb)) std::fprintf(stderr, "quillmoor: the frame tap cannot write %s\n", file.c_str());
        if (log) std::fprintf(log, "%u %u %u %u\n", moment, tap.heldDrawnForMs, tap.heldPreviousMs, presentedMs);
    }
    if (log) std::fclose(log);
    tap.heldMoments.clear();
}

}  // namespace

void tapFrame(irr::u32 drawnForMs) {
    if (!tap.environmentRead) {
        readEnvironment();
        // The first readback costs far more than the later ones (a tapped frame was presented 168 and
        // 332 ms after its moment when it came first, the others within a frame), so it is done here, in
        // the first frame, which no moment asks for.
        if (!tap.moments.empty()) readBackBuffer(stage.driver->getScreenSize(), tap.rgb);
    }
    if (tap.moments.empty()) return;
    const auto due = std::upper_bound(tap.moments.begin(), tap.moments.end(), drawnForMs);
    if (due != tap.moments.begin()) {
        tap.heldMoments.assign(tap.moments.begin(), due);
        tap.moments.erase(tap.moments.begin(), due);
        tap.heldDrawnForMs = drawnForMs;
        tap.heldPreviousMs = tap.previousDrawnForMs;
        readBackBuffer(stage.driver->getScreenSize(), tap.rgb);
    }
    tap.previousDrawnForMs = drawnForMs;
}

void tapPresented(irr::u32 showClockMs) {
    if (!tap.heldMoments.empty()) writeHeldFrame(showClockMs);
}
