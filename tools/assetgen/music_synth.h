// Building blocks of the generated soundtrack: stereo buffers, band-limited oscillators, filters,
// the instrument voices and the send effects (delay and reverb), all computed from fixed seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/assetgen/numbers.h"

namespace music {

using assetgen::pi;

constexpr int sampleRate = 44100;  // Hz

struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(std::size_t frames) : left(frames, 0.0f), right(frames, 0.0f) {}
    std::size_t frames() const { return left.size(); }
};

using Mono = std::vector<float>;

// Equal-tempered frequency in Hz of a MIDI note number (69 = A4 = 440 Hz).
double midiToHz(double note);

// Sample index of a time in seconds.
std::size_t frameAt(double seconds);

// Adds a mono voice into a stereo bus at a time, with a gain and an equal-power pan (-1 left .. +1 right).
void addMono(Stereo& bus, const Mono& voice, double startSeconds, float gain, float pan);
// Adds a stereo voice into a bus at a time, with a gain.
void addStereo(Stereo& bus, const Stereo& voice, double startSeconds, float gain);
// Adds every sample of one bus, scaled, to another of the same length.
void mixInto(Stereo& target, const Stereo& source, float gain);

// Voices: each returns the note's whole sound, its release included. Durations in seconds.
// brightness is the lowpass cutoff in Hz where the voice has one; the pad's glides from one value to another.
Stereo pad(double note, double seconds, double brightnessFrom, double brightnessTo);
Mono pluck(double note, double brightness);
Mono bass(double note, double seconds, double brightness);
Mono lead(double note, double seconds);
Mono bell(double note);
Mono kick();
Mono snare(uint32_t seed);
Mono hiHat(double decaySeconds, uint32_t seed);
Stereo crash(uint32_t seed);
// Noise swell with a rising band over the given length, ending at its loudest.
Stereo riser(double seconds, uint32_t seed);

// Ping-pong echo: the left input repeats on the left after delaySeconds, then on the right, and so on.
Stereo pingPongDelay(const Stereo& input, double delaySeconds, float feedback);
// Dense stereo room reverb (parallel feedback combs into series allpasses per side).
Stereo reverb(const Stereo& input, float roomSize, float damping);

}  // namespace music
