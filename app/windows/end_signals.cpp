// Ending the show on Windows from its console, where it has one: Ctrl+C, Ctrl+Break and closing the
// console are recorded like the POSIX signals elsewhere, and the process then ends as such a program
// does. A show started from Explorer has no console and so none of these.
#include "app/end_signals.h"

#include <windows.h>

#include <atomic>

namespace {

// The exit status Windows gives a console program that Ctrl+C ended.
const UINT endedByControlC = 0xC000013A;

// The console event plus one, so that 0 means none. Windows runs the handler on a thread of its own while
// the frame loop reads this on the main thread.
std::atomic<int> receivedEvent{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler must not wait on a lock the main thread holds");

BOOL WINAPI recordConsoleEvent(DWORD event) {
    receivedEvent.store(int(event) + 1);
    // Closing the console ends the process as soon as this returns: this thread waits instead, and
    // the frame loop releases the device and ends the process itself.
    if (event == CTRL_CLOSE_EVENT) Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void installEndSignals() { SetConsoleCtrlHandler(recordConsoleEvent, TRUE); }

int endSignal() { return receivedEvent.load(); }

void finishByEndSignal() {
    if (receivedEvent.load() != 0) ExitProcess(endedByControlC);
}
