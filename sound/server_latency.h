// The sound server's own account of the show's output stream. Used by the sound layer only.
#pragma once

// Connects to the sound server that SDL's output plays through, when it has one (SDL's "pulseaudio"
// driver, which PipeWire also serves), in place of any earlier connection. Called after the output is
// opened; false without a server.
bool connectToSoundServer();

// Closes that connection, if there is one.
void disconnectFromSoundServer();

// How long a sample the show writes now waits before it is heard, in microseconds: what the server holds
// of the stream plus its sink's latency; through PipeWire's PulseAudio service, which reports 0 for both,
// the delay of a silent stream of our own set up as the show's (0 if that cannot be opened). -1 when
// there is no server, the stream is not found, or the server does not answer within 20 ms (the first
// call through PipeWire may wait up to half a second more). Called from one thread at a time.
long long streamLatencyUs();
