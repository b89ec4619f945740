// Ending the show on SIGINT, SIGTERM and SIGHUP the way Escape ends it, and then leaving the process
// with the status that shells expect of a program ended by that signal.
#pragma once

// Catches SIGINT, SIGTERM and SIGHUP; each handler only records which signal came. A signal that
// the process was started with ignored (nohup, a shell's background job) stays ignored.
void installEndSignals();

// The signal that asked the show to end, or 0 while none has. The frame loop tests it every pass.
int endSignal();

// Call after the device is released. If a signal asked the show to end, puts that signal's default
// action back and raises it again, so the process ends as killed by it; otherwise returns.
void finishByEndSignal();
