// Draws the progress bar: on a terminal one line redrawn in place, elsewhere (logs, CI) a line every tenth.
#include "tools/capture/progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

const int barWidth = 30;              // characters
const double redrawInterval = 0.2;    // seconds between redraws on a terminal
const irr::u32 logSteps = 10;         // lines over the whole capture when stderr is not a terminal

// Shared by the functions below and reset by startProgress, which has to run first; lastDrawn
// counts seconds from started.
std::chrono::steady_clock::time_point started;
double lastDrawn = 0;
irr::u32 total = 1;
irr::u32 lastLogStep = 0;
bool onTerminal = false;

std::string minutesAndSeconds(double seconds) {
    // Rounds to the nearest second before splitting: 89.6 becomes 90, shown as 1:30.
    const int whole = int(seconds + 0.5);
    char text[32];
    snprintf(text, sizeof text, "%d:%02d", whole / 60, whole % 60);
    return text;
}

void draw(irr::u32 done, const char* end) {
    const double seconds = progressSeconds();
    const double speed = seconds > 0 ? done / seconds : 0;
    // The total is only an estimate; without this cap, extra frames would wrap the unsigned total
    // - shown and overfill the bar.
    const irr::u32 shown = done < total ? done : total;
    const double left = speed > 0 ? (total - shown) / speed : 0;
    // Rounds down, so 15 of 60 frames fill 7 of the 30 characters.
    const int filled = int(double(shown) / total * barWidth);
    std::fprintf(stderr, "%s[%s%s] %u/%u frames  %.1f frames/s  %s left ", onTerminal ? "\r" : "",
                 std::string(filled, '#').c_str(),
                 std::string(barWidth - filled, '-').c_str(), shown, total, speed, minutesAndSeconds(left).c_str());
    std::fputs(end, stderr);
    std::fflush(stderr);
}

}  // namespace

void startProgress(irr::u32 totalFrames) {
    started = std::chrono::steady_clock::now();
    // At least 1, because draw and showProgress divide by it.
    total = totalFrames > 0 ? totalFrames : 1;
    lastDrawn = 0;
    lastLogStep = 0;
    onTerminal = isatty(STDERR_FILENO);
}

double progressSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void showProgress(irr::u32 framesDone) {
    if (onTerminal) {
        if (progressSeconds() - lastDrawn < redrawInterval) return;
        lastDrawn = progressSeconds();
        draw(framesDone, "");
        return;
    }
    // Multiplies in 64 bits so large frame counts can't overflow. With 600 frames, frame 59 gives
    // step 0 and frame 60 step 1.
    const irr::u32 step = irr::u32(irr::u64(framesDone) * logSteps / total);
    // A jump over several tenths prints one line.
    if (step <= lastLogStep) return;
    lastLogStep = step;
    draw(framesDone, "\n");
}

double endProgress(irr::u32 framesDone) {
    const double seconds = progressSeconds();
    // Skips the redraw interval so the terminal's last line shows the final count.
    if (onTerminal) draw(framesDone, "\n");
    return seconds > 0 ? framesDone / seconds : 0;
}
