// The sound server's own account of the show's output stream. Used by the sound layer only.
#pragma once

// Whether the output plays through a sound server, and whether our own connection to it is open.
enum class SoundServer { none, connected, unreachable };

// Connects to the sound server that SDL's output plays through, when it has one (SDL's "pulseaudio"
// driver, which PipeWire also serves; on Windows, the audio engine behind SDL's "wasapi" driver, through a
// silent twin of the show's stream), in place of any earlier connection. Called after the output is
// opened, before the show starts; waits up to 2 s for the server, long enough for a loaded machine.
// On Windows a twin that cannot be opened counts as no server, not as one unreachable.
SoundServer connectToSoundServer();

// Whether SDL hands each mixed pass to this server in pieces, as the server asks for them while it plays
// (PulseAudio and PipeWire's service), rather than whole, as soon as it is mixed (WASAPI).
bool serverTakesPassesInPieces();

// Closes that connection, if there is one.
void disconnectFromSoundServer();

// How long a sample the show writes now waits before it is heard, in microseconds: what the server holds
// of the stream plus its sink's latency; through PipeWire's PulseAudio service, which reports 0 for both,
// the delay of a silent stream of our own set up as the show's (0 if that cannot be opened). On Windows,
// what the twin has queued, less what has played since it was last written, plus the engine's latency of
// the stream (an estimate: it leaves out what lies beyond the engine). -1 when there is no server, the
// stream is not listed, or the server does not answer within 250 ms (the first call through PipeWire may
// wait up to half a second more). Called from one thread at a time.
long long streamLatencyUs();
