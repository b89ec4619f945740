// Asks the X server for its screen's size before the engine opens a full-screen window of ours.
#include "app/screen_size.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {
// An X server (Xvfb, seen often under load) may refuse a new connection that comes right after another
// client has closed its own: so this one is tried a few times, and held open while the engine connects.
const int connectAttempts = 5;
const std::chrono::milliseconds retryPause(50);

Display* screenConnection = nullptr;

// Xlib prints a refusing server's reason on stderr at every attempt; the show says why in one line of its
// own, so stderr is closed to Xlib while it tries. (No other thread runs yet.)
Display* openDisplayQuietly(const char* name) {
    const int savedStderr = dup(STDERR_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY);
    if (nowhere >= 0) dup2(nowhere, STDERR_FILENO);
    Display* display = XOpenDisplay(name);
    if (savedStderr >= 0) dup2(savedStderr, STDERR_FILENO);
    if (nowhere >= 0) close(nowhere);
    if (savedStderr >= 0) close(savedStderr);
    return display;
}

Display* connectToDisplay() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    Display* display = openDisplayQuietly(name);
    for (int attempt = 1; !display && attempt < connectAttempts; ++attempt) {
        std::this_thread::sleep_for(retryPause);
        display = openDisplayQuietly(name);
    }
    return display;
}
}  // namespace

irr::core::dimension2d<irr::u32> readScreenSize() {
    if (!screenConnection) screenConnection = connectToDisplay();
    if (!screenConnection) return irr::core::dimension2d<irr::u32>(0, 0);
    const int screen = DefaultScreen(screenConnection);
    return irr::core::dimension2d<irr::u32>(DisplayWidth(screenConnection, screen),
                                            DisplayHeight(screenConnection, screen));
}

void closeScreenConnection() {
    if (screenConnection) XCloseDisplay(screenConnection);
    screenConnection = nullptr;
}

const char* windowFailureCause(const irr::core::dimension2d<irr::u32>& screen) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return "no display to open it on (DISPLAY is not set)";
    if (screen.Width == 0) return "the display named by DISPLAY cannot be reached or refused the connection";
    return "the display or its OpenGL driver refused it";
}
