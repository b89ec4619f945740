// When the music reaches the listener, learned from the sound output while it plays, so that the show's
// clock can wait for what is heard rather than for what is mixed.
#pragma once

// Milliseconds from the play2D call that started the music to its first sample being heard, reckoned
// from where the music is now: what the mixer has mixed of it and, where a sound server plays the
// output (PulseAudio, or PipeWire through its PulseAudio service), less what the server still holds of
// the stream by its own report; the answer grows when the music falls behind there (an underrun).
// Other outputs (SDL's disk and dummy drivers, ALSA, Windows) tell nothing of it: the music counts as
// heard from its first mixing pass. -1 while the music has not been mixed yet, or when no music was
// started.
// Each call asks the server (three round trips of about a millisecond): ask now and then, not per frame.
int musicHeardDelayMs();
