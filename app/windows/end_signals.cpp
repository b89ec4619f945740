// Ending the show on Windows from its console, where it has one: Ctrl+C, Ctrl+Break and closing the
// console are recorded like the POSIX signals elsewhere, and the process then ends as such a program
// does. A show started from Explorer has no console and so none of these.
#include "app/end_signals.h"

#include <windows.h>

namespace {

// The exit status Windows gives a console program that Ctrl+C ended.
const UINT endedByControlC = 0xC000013A;

volatile LONG receivedEvent = 0;  // the console event plus one, so that 0 means none

BOOL WINAPI recordConsoleEvent(DWORD event) {
    InterlockedExchange(&receivedEvent, LONG(event) + 1);
    // Closing the console ends the process as soon as this returns: this thread waits instead, and
    // the frame loop releases the device and ends the process itself.
    if (event == CTRL_CLOSE_EVENT) Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void installEndSignals() { SetConsoleCtrlHandler(recordConsoleEvent, TRUE); }

int endSignal() { return int(receivedEvent); }

void finishByEndSignal() {
    if (receivedEvent != 0) ExitProcess(endedByControlC);
}
