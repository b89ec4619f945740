// Runs Xvfb for the capture: it picks a free display number itself and reports it through -displayfd.
#include "tools/capture/private_display.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>

#include "tools/capture/child_process.h"

namespace {

const char* const xvfbProgram = "Xvfb";
const int xvfbStartTimeout = 20000;  // ms until Xvfb must have named its display

pid_t xvfbPid = -1;

// Reads the display number that Xvfb writes, one line, to the pipe.
std::string readDisplayNumber(int fd) {
    std::string number;
    char c = 0;
    pollfd ready{fd, POLLIN, 0};
    while (poll(&ready, 1, xvfbStartTimeout) == 1 && read(fd, &c, 1) == 1 && c != '\n') number += c;
    return c == '\n' ? number : "";
}

}  // namespace

std::string startPrivateDisplay(const irr::core::dimension2d<irr::u32>& size) {
    if (!programOnPath(xvfbProgram)) return "no display, and no Xvfb to start one (install Debian's xvfb)";
    int fds[2];
    if (pipe(fds) != 0) return "no display, and no pipe to start Xvfb with";
    const std::string screen = std::to_string(size.Width) + "x" + std::to_string(size.Height) + "x24";
    xvfbPid = startChild({xvfbProgram, "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten",
                          "tcp"},
                         -1, fds[1], true);
    close(fds[1]);
    const std::string number = xvfbPid == -1 ? "" : readDisplayNumber(fds[0]);
    close(fds[0]);
    if (number.empty()) {
        stopPrivateDisplay();
        return "no display, and Xvfb did not start (" + screen + " screen)";
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return "";
}

void stopPrivateDisplay() {
    if (xvfbPid > 0) endChild(xvfbPid);
    xvfbPid = -1;
}
