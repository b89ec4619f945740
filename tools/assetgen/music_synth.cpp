// Oscillators, filters, instrument voices and send effects of the generated soundtrack.
#include "tools/assetgen/music_synth.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace music {
namespace {

constexpr double dt = 1.0 / sampleRate;  // seconds per sample
// Tuning costs a tangent and often an exponential, so the voices with a moving cutoff do it once
// per block. Their test i % filterUpdate == 0 also holds at sample 0, which tunes the filter
// before its first use.
constexpr int filterUpdate = 16;           // samples between filter coefficient updates

// Freeverb's tuning at 44.1 kHz: comb and allpass lengths in samples, right side offset by stereoSpread.
constexpr std::array<int, 8> combLengths = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr std::array<int, 4> allpassLengths = {556, 441, 341, 225};
// Longer delays on the right, for example 1116 samples against 1139, give the two sides different
// echo patterns from the same mono input.
constexpr int stereoSpread = 23;
// The combs add up. At a roomSize of 0.8 each one settles at 1 / (1 - 0.8) = 5 times a steady
// input, so eight give 40 times, which this factor brings back to 0.6.
constexpr float reverbInputGain = 0.015f;
constexpr float allpassFeedback = 0.5f;

using assetgen::Random;

// One sample of white noise in [-1, 1).
float whiteNoise(Random& random) { return static_cast<float>(random.range(-1, 1)); }

// Topology-preserving state-variable filter; one instance gives lowpass, bandpass and highpass.
struct Svf {
    // g and k come from tune; ic1 and ic2 are the integrator memories, which tune leaves alone so
    // the cutoff can move during a note. Call tune first: with g at 0, low and band stay silent
    // and high passes the input unchanged.
    double g = 0, k = 1, ic1 = 0, ic2 = 0;
    double low = 0, band = 0, high = 0;
    void tune(double cutoffHz, double q) {
        // The tangent makes the digital cutoff land on the requested frequency. It grows without
        // bound towards half the sample rate, hence the cap at 0.45.
        g = std::tan(pi<double> * std::min(cutoffHz, 0.45 * sampleRate) / sampleRate);
        // Damping is the inverse of resonance, so q must not be zero; a q of 2 gives k = 0.5 and a
        // sharper peak.
        k = 1.0 / q;
    }
    void process(double in) {
        // The band and low outputs depend on each other within the same sample; this factor solves
        // that loop directly instead of using a value one sample old.
        const double a1 = 1.0 / (1.0 + g * (g + k));
        const double v3 = in - ic2;
        band = a1 * ic1 + g * a1 * v3;
        low = ic2 + g * band;
        // The memories move on only after band and low have been computed from their old values.
        ic1 = 2.0 * band - ic1;
        ic2 = 2.0 * low - ic2;
        // The highpass is what the other two leave over, so low + k * band + high equals the
        // input.
        high = in - k * band - low;
    }
};

// Correction that removes most aliasing from a naive sawtooth or square step.
double polyBlep(double phase, double step) {
    // The first sample after the wrap. At phase 0 the result is -1, which moves the sawtooth from
    // -1 to 0, the middle of its jump; the correction fades to 0 one step later.
    if (phase < step) {
        const double t = phase / step;
        return t + t - t * t - 1.0;
    }
    // The last sample before the wrap: t runs from -1 to 0 and the correction rises from 0 to 1,
    // pulling the top of the sawtooth down towards the same midpoint.
    if (phase > 1.0 - step) {
        const double t = (phase - 1.0) / step;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

// Phase counts cycles and stays in [0, 1). Each waveform method returns the value at the current
// phase and then advances, so it must be called once per output sample; a second call would double
// the pitch.
struct Oscillator {
    double phase = 0;
    double saw(double hz) {
        const double step = hz * dt;
        const double out = 2.0 * phase - 1.0 - polyBlep(phase, step);
        advance(step);
        return out;
    }
    double square(double hz) {
        const double step = hz * dt;
        double out = phase < 0.5 ? 1.0 : -1.0;
        // The square jumps up at phase 0 and down at phase 0.5. The second correction looks at the
        // phase shifted by half a cycle and is subtracted: at phase 0.5 it gives -1 - (-1) = 0.
        out += polyBlep(phase, step) - polyBlep(phase < 0.5 ? phase + 0.5 : phase - 0.5, step);
        advance(step);
        return out;
    }
    double sine(double hz) {
        const double out = std::sin(2.0 * pi<double> * phase);
        advance(hz * dt);
        return out;
    }
    void advance(double step) {
        phase += step;
        // One subtraction is enough as long as the frequency stays below the sample rate, where a
        // step is less than a whole cycle.
        if (phase >= 1.0) phase -= 1.0;
    }
};

// Frequency ratio for a pitch offset, 1200 to the octave: 9 gives about 1.0052 and negative values
// go below 1.
double cents(double c) { return std::pow(2.0, c / 1200.0); }

// Linear attack, full level while the gate is open, then a linear release.
double gateEnvelope(double t, double attack, double gate, double release) {
    if (t < attack) return t / attack;
    if (t < gate) return 1.0;
    // Reaches zero at gate + release, which is why the gated voices make their buffers that long.
    // With a gate of 0.5 s and a release of 0.04 s, the level at 0.51 s is 0.75.
    return std::max(0.0, 1.0 - (t - gate) / release);
}

// Truncates, for buffer lengths and delays; frameAt rounds to the nearest sample, for positions on
// a bus.
std::size_t samplesFor(double seconds) { return static_cast<std::size_t>(seconds * sampleRate); }

}  // namespace

// Note 69 is 440 Hz and 12 more doubles it. Fractions are valid, and lead relies on them for its
// vibrato.
double midiToHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

std::size_t frameAt(double seconds) { return static_cast<std::size_t>(std::lround(seconds * sampleRate)); }

void addMono(Stereo& bus, const Mono& voice, double startSeconds, float gain, float pan) {
    // Equal-power panning: -1 maps to angle 0 (left only), 0 to a quarter of pi (about 0.707 on
    // both sides) and 1 to half of pi (right only), so the summed power stays the same across the
    // range.
    const double angle = (pan + 1.0) * pi<double> / 4.0;
    const float gl = gain * static_cast<float>(std::cos(angle));
    const float gr = gain * static_cast<float>(std::sin(angle));
    const std::size_t start = frameAt(startSeconds);
    // The inner minimum keeps the unsigned subtraction from wrapping, so a start beyond the bus
    // adds nothing. A voice of 300 samples placed at 900 on a bus of 1000 adds its first 100.
    const std::size_t n = std::min(voice.size(), bus.frames() - std::min(start, bus.frames()));
    for (std::size_t i = 0; i < n; ++i) {
        bus.left[start + i] += gl * voice[i];
        bus.right[start + i] += gr * voice[i];
    }
}

void addStereo(Stereo& bus, const Stereo& voice, double startSeconds, float gain) {
    const std::size_t start = frameAt(startSeconds);
    const std::size_t n = std::min(voice.frames(), bus.frames() - std::min(start, bus.frames()));
    for (std::size_t i = 0; i < n; ++i) {
        bus.left[start + i] += gain * voice.left[i];
        bus.right[start + i] += gain * voice.right[i];
    }
}

void mixInto(Stereo& target, const Stereo& source, float gain) { addStereo(target, source, 0.0, gain); }

// Two detuned sawtooth pairs, one per side, over a shared sawtooth an octave down, through a slowly
// breathing lowpass: a wide, soft string-machine chord tone.
Stereo pad(double note, double seconds, double brightnessFrom, double brightnessTo) {
    constexpr double attack = 0.35, release = 1.2;  // seconds
    constexpr double detune = 9.0;                    // cents between the two sides
    constexpr double sweepHz = 0.25;                  // slow movement of the cutoff
    const double hz = midiToHz(note);
    Stereo out(samplesFor(seconds + release));
    std::array<Oscillator, 5> osc;
    // Phases derived from the note spread the five oscillators, avoiding a common jump at the
    // start, and repeat exactly on each render. Note 60 gives 0.22 for the first and 0.44 for the
    // second.
    for (std::size_t i = 0; i < osc.size(); ++i) osc[i].phase = std::fmod(0.137 * (i + 1) * note, 1.0);
    // The right side mirrors these offsets, so each side spans 12 cents while the chord as a whole
    // stays centred on its pitch.
    const double flatL = hz * cents(-detune), sharpL = hz * cents(3.0);
    const double sharpR = hz * cents(detune), flatR = hz * cents(-3.0);
    Svf filterL, filterR;
    for (std::size_t i = 0; i < out.frames(); ++i) {
        const double t = i * dt;
        if (i % filterUpdate == 0) {
            // A geometric glide sounds even to the ear: from 400 to 1600 Hz it passes 800 halfway.
            // Both ends must be positive, and the minimum holds the final value through the
            // release.
            const double glide = brightnessFrom * std::pow(brightnessTo / brightnessFrom, std::min(1.0, t / seconds));
            const double cutoff = glide * (1.0 + 0.15 * std::sin(2.0 * pi<double> * sweepHz * t));
            filterL.tune(cutoff, 0.8);
            filterR.tune(cutoff, 0.8);
        }
        // Computed once and fed to both filters, which keeps the low octave in the centre and
        // advances its oscillator only once per sample.
        const double sub = 0.35 * osc[4].saw(hz * 0.5);
        filterL.process(osc[0].saw(flatL) + 0.7 * osc[1].saw(sharpL) + sub);
        filterR.process(osc[2].saw(sharpR) + 0.7 * osc[3].saw(flatR) + sub);
        const double env = 0.25 * gateEnvelope(t, attack, seconds, release);
        out.left[i] = static_cast<float>(env * filterL.low);
        out.right[i] = static_cast<float>(env * filterR.low);
    }
    return out;
}

// Sawtooth plus a square an octave up through a resonant lowpass that snaps shut: a short synth pluck.
Mono pluck(double note, double brightness) {
    constexpr double lengthSeconds = 0.7;  // seconds
    const double hz = midiToHz(note);
    Mono out(samplesFor(lengthSeconds));
    Oscillator sawOsc, squareOsc;
    // Starts the square in the middle of its high half, away from both jumps.
    squareOsc.phase = 0.25;
    const double octaveUp = hz * 2.0 * cents(4.0);
    Svf filter;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = i * dt;
        // With a brightness of 1000 the cutoff starts at 1350 Hz and is down to about 718 Hz after
        // 80 ms.
        if (i % filterUpdate == 0) filter.tune(350.0 + brightness * std::exp(-t / 0.08), 1.6);
        filter.process(sawOsc.saw(hz) + 0.5 * squareOsc.square(octaveUp));
        // The 2 ms ramp avoids a click at the start. The exponential alone would still be at about
        // 3 percent at the end of the buffer, so the linear factor takes it to zero.
        const double env = std::min(1.0, t / 0.002) * std::exp(-t / 0.2) * std::max(0.0, 1.0 - t / lengthSeconds);
        out[i] = static_cast<float>(0.5 * env * filter.low);
    }
    return out;
}

// A filtered sawtooth over a sine at the fundamental, gently saturated so it holds its level on small speakers.
Mono bass(double note, double seconds, double brightness) {
    constexpr double release = 0.04;  // seconds
    const double hz = midiToHz(note);
    Mono out(samplesFor(seconds + release));
    Oscillator sawOsc, subOsc;
    Svf filter;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = i * dt;
        if (i % filterUpdate == 0) filter.tune(140.0 + brightness * std::exp(-t / 0.12), 1.1);
        filter.process(sawOsc.saw(hz));
        // The sine bypasses the filter, so the fundamental keeps its level as the sawtooth
        // darkens.
        const double tone = filter.low + 0.7 * subOsc.sine(hz);
        const double env = gateEnvelope(t, 0.004, seconds, release);
        // The envelope sits outside the saturation, so fading changes the level but not the amount
        // of distortion, and the output stays within 0.5.
        out[i] = static_cast<float>(0.5 * env * std::tanh(1.4 * tone));
    }
    return out;
}

// Two detuned sawtooths and a square with delayed vibrato; the filter opens at each note's start.
Mono lead(double note, double seconds) {
    constexpr double release = 0.15;       // seconds
    constexpr double vibratoDelay = 0.25;  // seconds before the vibrato sets in
    constexpr double vibratoHz = 5.5;
    constexpr double vibratoDepth = 0.2;  // semitones
    Mono out(samplesFor(seconds + release));
    std::array<Oscillator, 3> osc;
    osc[1].phase = 0.31;
    osc[2].phase = 0.67;
    const double flat = cents(-6.0), sharp = cents(6.0);
    Svf filter;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = i * dt;
        // No vibrato up to 0.25 s, full depth from 0.55 s; at 0.4 s it is half, or 0.1 semitone.
        const double vibratoAmount = std::clamp((t - vibratoDelay) / 0.3, 0.0, 1.0) * vibratoDepth;
        // Pitch changes only the oscillators' step, never their phase, so the waveform bends
        // without jumps.
        const double hz = midiToHz(note + vibratoAmount * std::sin(2.0 * pi<double> * vibratoHz * t));
        if (i % filterUpdate == 0) filter.tune(2000.0 + 3000.0 * std::exp(-t / 0.15), 1.0);
        filter.process(osc[0].saw(hz * flat) + osc[1].saw(hz * sharp) + 0.4 * osc[2].square(hz));
        const double decay = 0.8 + 0.2 * std::exp(-t / 0.2);
        const double env = gateEnvelope(t, 0.008, seconds, release) * decay;
        out[i] = static_cast<float>(0.3 * env * filter.low);
    }
    return out;
}

// Two-operator FM at a 1:1 ratio whose brightness decays faster than its body, plus a short high partial.
Mono bell(double note) {
    constexpr double lengthSeconds = 3.5;  // seconds
    const double hz = midiToHz(note);
    Mono out(samplesFor(lengthSeconds));
    Oscillator carrier, modulator, shimmer;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = i * dt;
        // The modulation depth falls from 2.8 to 0.3, taking the upper partials with it while the
        // envelope below fades more slowly.
        const double index = 2.5 * std::exp(-t / 0.4) + 0.3;
        const double mod = index * modulator.sine(hz);
        // The modulator offsets the phase inside the sine only. The carrier's own phase advances
        // steadily by hand on the next line, so the pitch does not drift.
        const double body = std::sin(2.0 * pi<double> * carrier.phase + mod);
        carrier.advance(hz * dt);
        const double tone = body + 0.25 * std::exp(-t / 0.15) * shimmer.sine(hz * 4.0);
        const double env = std::min(1.0, t / 0.002) * std::exp(-t / 1.1) * std::max(0.0, 1.0 - t / lengthSeconds);
        out[i] = static_cast<float>(0.3 * env * tone);
    }
    return out;
}

// A sine falling from about 180 Hz to 48 Hz, with a noise click on its front, lightly saturated.
Mono kick() {
    constexpr double lengthSeconds = 0.5;  // seconds
    Mono out(samplesFor(lengthSeconds));
    Oscillator body;
    Random click(0x51ed27u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = i * dt;
        // The fall is fast: after 30 ms the pitch is already near 96 Hz.
        const double hz = 48.0 + 130.0 * std::exp(-t / 0.03);
        const double env = std::exp(-t / 0.28) * std::max(0.0, 1.0 - t / lengthSeconds);
        const double transient = t < 0.004 ? 0.4 * whiteNoise(click) * (1.0 - t / 0.004) : 0.0;
        // Here the envelope is inside the saturation, unlike in bass, so the loud front is driven
        // hardest and the tail becomes a clean sine.
        out[i] = static_cast<float>(std::tanh(1.3 * (env * body.sine(hz) + transient)));
    }
    return out;
}

// Two short sine tones for the drum body and highpassed noise for the wires.
Mono snare(uint32_t seed) {
    constexpr double lengthSeconds = 0.35;  // seconds
    Mono out(samplesFor(lengthSeconds));
    Oscillator low, high;
    Random noise(seed);
    Svf filter;
    // The cutoff never moves, so one call before the loop is enough.
    filter.tune(1500.0, 0.7);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = i * dt;
        filter.process(whiteNoise(noise));
        const double tone = 0.5 * std::exp(-t / 0.05) * low.sine(190.0) + 0.3 * std::exp(-t / 0.03) * high.sine(330.0);
        const double rattle = 0.8 * std::exp(-t / 0.12) * filter.high;
        out[i] = static_cast<float>((tone + rattle) * std::max(0.0, 1.0 - t / lengthSeconds));
    }
    return out;
}

// Highpassed noise; the decay sets closed (short) or open (long).
Mono hiHat(double decaySeconds, uint32_t seed) {
    // After six decay times the level is about 0.25 percent, or -52 dB, so the end needs no
    // separate fade.
    Mono out(samplesFor(decaySeconds * 6.0));
    Random noise(seed);
    Svf filter;
    filter.tune(7500.0, 0.9);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = i * dt;
        filter.process(whiteNoise(noise));
        const double env = std::min(1.0, t / 0.0005) * std::exp(-t / decaySeconds);
        out[i] = static_cast<float>(0.5 * env * filter.high);
    }
    return out;
}

// Independent highpassed noise on each side, decaying over about two seconds.
Stereo crash(uint32_t seed) {
    constexpr double lengthSeconds = 2.5;  // seconds
    Stereo out(samplesFor(lengthSeconds));
    Random noiseL(seed), noiseR(seed * 2654435761u);
    Svf filterL, filterR;
    filterL.tune(3500.0, 0.7);
    filterR.tune(3500.0, 0.7);
    for (std::size_t i = 0; i < out.frames(); ++i) {
        const double t = i * dt;
        filterL.process(whiteNoise(noiseL));
        filterR.process(whiteNoise(noiseR));
        const double env = 0.4 * std::min(1.0, t / 0.001) * std::exp(-t / 0.7) * std::max(0.0, 1.0 - t / lengthSeconds);
        out.left[i] = static_cast<float>(env * filterL.high);
        out.right[i] = static_cast<float>(env * filterR.high);
    }
    return out;
}

// Bandpassed noise whose centre climbs while its level swells. It has no release: it ends at its
// loudest, ready for whatever follows.
Stereo riser(double seconds, uint32_t seed) {
    constexpr double lowHz = 300.0, highHz = 7000.0;
    Stereo out(samplesFor(seconds));
    // Flipping bits with a non-zero constant guarantees a different seed for the right side.
    Random noiseL(seed), noiseR(seed ^ 0xa5a5a5a5u);
    Svf filterL, filterR;
    for (std::size_t i = 0; i < out.frames(); ++i) {
        const double progress = static_cast<double>(i) / out.frames();
        if (i % filterUpdate == 0) {
            // Equal musical intervals in equal times: halfway through, the centre is about 1449
            // Hz, not 3650.
            const double centre = lowHz * std::pow(highHz / lowHz, progress);
            filterL.tune(centre, 2.0);
            filterR.tune(centre, 2.0);
        }
        filterL.process(whiteNoise(noiseL));
        filterR.process(whiteNoise(noiseR));
        const double env = 0.5 * progress * progress;
        out.left[i] = static_cast<float>(env * filterL.band);
        out.right[i] = static_cast<float>(env * filterR.band);
    }
    return out;
}

// Returns the echoes alone, without the dry input, and exactly as long as the input; later repeats
// are cut unless the input ends in silence. Feedback must stay below 1 in magnitude for the
// repeats to die away.
Stereo pingPongDelay(const Stereo& input, double delaySeconds, float feedback) {
    const std::size_t delay = samplesFor(delaySeconds);
    Stereo line(input.frames());
    Stereo out(input.frames());
    float dampL = 0, dampR = 0;  // one-pole lowpass in the loop, so each repeat is darker
    for (std::size_t i = 0; i < input.frames(); ++i) {
        const float echoL = i >= delay ? line.left[i - delay] : 0.0f;
        const float echoR = i >= delay ? line.right[i - delay] : 0.0f;
        dampL += 0.5f * (echoL - dampL);
        dampR += 0.5f * (echoR - dampR);
        // The input enters the left line only, and each line feeds the other, which makes the
        // echoes alternate. With a feedback of 0.5, an impulse of 1 on both sides is heard at 1 on
        // the left after one delay, then starts at 0.25 on the right after two.
        line.left[i] = 0.5f * (input.left[i] + input.right[i]) + feedback * dampR;
        line.right[i] = feedback * dampL;
        out.left[i] = echoL;
        out.right[i] = echoR;
    }
    return out;
}

namespace {

// A feedback delay as long as its buffer, which must not be empty because process reads before it
// checks the index.
struct Comb {
    std::vector<float> buffer;
    std::size_t index = 0;
    float store = 0;
    float process(float in, float feedback, float damping) {
        const float out = buffer[index];
        // A one-pole lowpass inside the loop: at a damping of 0 repeats keep their treble, and
        // values nearer 1 darken them faster. The returned sample is the undamped one.
        store = out * (1.0f - damping) + store * damping;
        buffer[index] = in + store * feedback;
        if (++index == buffer.size()) index = 0;
        return out;
    }
};

struct Allpass {
    std::vector<float> buffer;
    std::size_t index = 0;
    float process(float in) {
        const float delayed = buffer[index];
        buffer[index] = in + delayed * allpassFeedback;
        if (++index == buffer.size()) index = 0;
        // An impulse of 1 comes out as -1 at once, then 1, 0.5, 0.25 and so on, one buffer length
        // apart, which thickens the echoes without changing a steady level.
        return delayed - in;
    }
};

// The combs run in parallel on the same input and build the decay; the allpasses then run in
// series to multiply the echoes. Both are passed by reference because their memories must carry
// over to the next sample.
float reverbSide(std::vector<Comb>& combs, std::vector<Allpass>& allpasses, float in, float roomSize, float damping) {
    float sum = 0;
    for (Comb& comb : combs) sum += comb.process(in, roomSize, damping);
    for (Allpass& allpass : allpasses) sum = allpass.process(sum);
    return sum;
}

}  // namespace

// Gives only the reverberation, for the caller to mix with the dry signal, and stops with the
// input, so a tail needs silence at the end. roomSize is the combs' feedback and must stay below 1
// for the sound to decay.
Stereo reverb(const Stereo& input, float roomSize, float damping) {
    std::vector<Comb> combsL, combsR;
    std::vector<Allpass> allpassL, allpassR;
    for (int length : combLengths) {
        combsL.push_back(Comb{std::vector<float>(length, 0.0f)});
        combsR.push_back(Comb{std::vector<float>(length + stereoSpread, 0.0f)});
    }
    for (int length : allpassLengths) {
        allpassL.push_back(Allpass{std::vector<float>(length, 0.0f)});
        allpassR.push_back(Allpass{std::vector<float>(length + stereoSpread, 0.0f)});
    }
    Stereo out(input.frames());
    for (std::size_t i = 0; i < input.frames(); ++i) {
        const float in = reverbInputGain * (input.left[i] + input.right[i]);
        out.left[i] = reverbSide(combsL, allpassL, in, roomSize, damping);
        out.right[i] = reverbSide(combsR, allpassR, in, roomSize, damping);
    }
    return out;
}

}  // namespace music
