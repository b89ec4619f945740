// A lost X display ends the program through its own orderly minimum, then _exit.
#include "app/display_loss.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <csignal>

namespace {

void (*finishProgram)(const char*) = nullptr;
bool finishing = false;  // a second break found while finishing ends the process without finishing again

int onBrokenConnection(Display* display) {
    if (finishProgram && !finishing) {
        finishing = true;
        finishProgram(DisplayString(display));
    }
    _exit(displayLostStatus);
}

}  // namespace

void endOnDisplayLoss(void (*finish)(const char* displayName)) {
    finishProgram = finish;
    XSetIOErrorHandler(onBrokenConnection);
    // A write to a display that has gone would otherwise kill the process with SIGPIPE before Xlib could
    // tell of the break (status 141, nothing said, the music cut off wherever it was); ignored, the write
    // fails and Xlib calls the handler above. Which comes first, the write or a read that finds the
    // connection closed, is chance.
    signal(SIGPIPE, SIG_IGN);
}
