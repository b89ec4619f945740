// Our small sound layer over SDL2_mixer: opens the sound output, loads the music before the show starts,
// starts it, tells how long after its start it is heard, and shuts it all down.
#pragma once

#include <limits>
#include <string>

// Each call that can fail returns an empty string, or why it failed in words a player understands.

// Starts the sound library's own core, to be called before the program starts any thread of its own, so
// that the output can then be opened on any thread. SDL looks for the desktop's message bus as it starts,
// and where none is named libdbus forks a helper to find one; forked while other threads allocate, the
// helper can hang before it runs (it did under AddressSanitizer, one show start in three beside other work).
void startSoundLibrary();

// Opens the default sound output: SDL chooses it (PulseAudio, PipeWire, ALSA, Windows' own), or
// SDL_AUDIODRIVER names it.
std::string openSoundOutput();

// Reads file and makes it ready to start at once. Needs an open output; replaces music loaded before.
std::string loadMusic(const char* file);

// Starts the loaded music from its beginning, once; it plays on by itself on SDL's audio thread. A
// watcher thread then follows when it is heard (musicHeardDelayUs). Starting again starts it over.
std::string startMusic();

// The moment startMusic started the music: microseconds of std::chrono::steady_clock since its epoch. The
// heard delay counts from it.
long long musicStartedUs();

// Microseconds from musicStartedUs to the music's first sample being heard: the watcher's latest answer,
// read without waiting. Where a sound server plays the output (PulseAudio, or PipeWire through its
// PulseAudio service) it counts what the server still holds of the stream and its sink's latency, and
// grows when the music falls behind there (an underrun); on Windows (WASAPI) it counts the engine's
// account of a silent twin of the stream, an estimate that sees no underrun of the show's own stream;
// elsewhere (SDL's disk and dummy drivers, ALSA, DirectSound) the music counts as heard when it is mixed,
// at the pace the output takes its mixing passes.
// Once the music has ended it stays as it was. Below zero when an output that takes each pass as it is
// mixed (SDL's disk and dummy drivers) takes the music faster than the steady clock runs (the disk driver
// writes a 46.4 ms pass every 46 ms plus its own work): the music is then that far ahead of the steady
// clock since its start.
// musicNotHeard until the music has been mixed (and, through a server, until the server has answered), or
// when none was started.
const long long musicNotHeard = std::numeric_limits<long long>::min();
long long musicHeardDelayUs();

// Null while the heard delay follows the sound server, or there is none; otherwise why the server could
// not tell (it could not be reached, or did not list the show's stream within a second of the music's
// first mixing pass): the heard delay is then the mixing's alone, and the server is asked no more.
const char* musicHeardAsMixedBecause();

// Makes askLatencyUs stand in for the sound server from the next openSoundOutput on (null: the real
// server, if any). It answers as the server does: the microseconds a sample written now waits before it
// is heard, or -1 when it cannot tell. Only the tests call it, to give the watcher a server that answers
// as they script, where no server runs.
void standInForSoundServer(long long (*askLatencyUs)());

// Stops the music at once, and its watcher; the output stays open. What the output already holds is
// still heard: one mixing pass, and what a sound server keeps of the stream.
void stopMusic();

// Stops the music and its watcher, frees the music and closes the output. Does nothing when nothing is
// open; the output may be opened again afterwards.
void closeSoundOutput();
