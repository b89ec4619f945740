// Ending a program at once and in order when its X display goes away (the server stops, a remote session
// drops, Xwayland restarts), in place of Xlib's own exit, which runs the static destructors while the
// sound layer's and the encoder's threads still live.
#pragma once

// The status of a program whose display went away.
const int displayLostStatus = 1;

// From now on, a connection to any X display that breaks calls finish with the display's name, on the
// thread whose X call found the break. finish does the program's orderly minimum (silence, files kept)
// and says so in one line; it must make no X call. The process then ends with displayLostStatus at once:
// no static destructors and no exit handlers run.
void endOnDisplayLoss(void (*finish)(const char* displayName));
