// When the music reaches the listener, learned from the sound output while it plays, so that the show's
// clock can wait for what is heard rather than for what is mixed.
#pragma once

// Milliseconds from the play2D call that started the music to its first sample being heard: the wait for
// the mixer's first pass with the music, plus, where a sound server plays the output (PulseAudio, or
// PipeWire through its PulseAudio service), the latency the server reports for the show's stream. Other
// outputs (SDL's disk and dummy drivers, ALSA, Windows) add nothing: the music counts from its mixing.
// -1 while the music has not been mixed yet, or when no music was started. Each call asks the server
// again (a round trip of about a millisecond), so it is called until it answers, not every frame.
int musicHeardDelayMs();
