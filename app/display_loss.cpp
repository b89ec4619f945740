// A lost X display ends the program through its own orderly minimum, then _exit.
#include "app/display_loss.h"

#include <X11/Xlib.h>
#include <unistd.h>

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
}
