// "bgmusic.mp3": a piece in D minor at 120 beats a minute, composed and synthesized here. Its sections
// follow the show: a soft intro, the full groove at 12 s, a lead melody at 19 s, an outro at 30 s, rest by 50 s.
#include <array>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "tools/assetgen/assetgen.h"
#include "tools/assetgen/music_master.h"
#include "tools/assetgen/music_synth.h"

namespace {

using namespace music;

constexpr double beatSeconds = 0.5;         // seconds at 120 beats a minute; a 4/4 bar is 2 s, one camera cut
constexpr double stepSeconds = beatSeconds / 4;   // a sixteenth note
constexpr double lengthSeconds = 52.0;      // seconds, the silent tail included
// Loudness -16 LUFS within 0.1 LU and true peak at most -1.2 dBTP, both of the decoded MP3 at 192 kbit/s;
// tighter than the -16 +-1 LU and -1 dBTP the file must meet, since decoders round differently.
constexpr MasterTargets masterTargets{-16.0, 0.1, -1.2, 192};

// Section boundaries in beats (twice the seconds).
constexpr double bassIn = 8;       // 4 s: a soft bass joins the intro
constexpr double hatsIn = 16;      // 8 s: hats and the first build in the intro
constexpr double riserIn = 18;     // 9 s: a noise swell rises into the groove
constexpr double groove = 24;      // 12 s: smoke and the red hero; drums and the driving bass
constexpr double leadIn = 38;      // 19 s: the tree grows; the lead's pickup leads into the next bar
constexpr double outro = 60;       // 30 s: end titles; half-time drums and bells
constexpr double drumsOut = 76;    // 38 s: drums stop, the band thins out
constexpr double final = 92;       // 46 s: the closing chord
constexpr double fadeStart = 47.0;  // seconds: the closing chord fades from here ...
constexpr double silent = 49.8;     // ... to silence, before the show ends at 50 s

// Level of each instrument group in the mix (linear gain).
constexpr float padLevel = 0.32f, arpLevel = 0.8f, bassLevel = 1.2f, leadLevel = 0.87f;
constexpr float bellLevel = 0.9f, drumLevel = 1.15f, snareLevel = 0.9f;

constexpr double delaySeconds = 3 * beatSeconds / 4;  // dotted eighth echo
constexpr float delayFeedback = 0.4f;
constexpr float roomSize = 0.84f;
constexpr float roomDamping = 0.3f;
constexpr double dcCutoffHz = 20.0;

double seconds(double beats) { return beats * beatSeconds; }

struct Chord {
    int bass;                 // MIDI note of the bass
    std::array<int, 4> pad;   // close voicing around D4
    std::array<int, 4> arp;   // the arpeggio's notes, rising
};

const Chord dMinor{38, {57, 62, 65, 69}, {62, 65, 69, 74}};
const Chord bFlatMajor{34, {58, 62, 65, 70}, {62, 65, 70, 74}};
const Chord fMajor{41, {57, 60, 65, 69}, {60, 65, 69, 72}};
const Chord cMajor{36, {55, 60, 64, 67}, {60, 64, 67, 72}};
const Chord gMinor{43, {55, 58, 62, 67}, {62, 67, 70, 74}};
const Chord aMajor{33, {57, 61, 64, 69}, {61, 64, 69, 73}};
// D minor with an added ninth, spread wide, to close on.
const std::vector<int> closingChord = {50, 57, 62, 64, 65, 69};

struct ChordSpan {
    double start, length;  // beats
    const Chord* chord;
};

// i - VI - iv - V in the intro, i - VI - III - VII in the groove, the same turned home in the outro.
std::vector<ChordSpan> progression() {
    std::vector<ChordSpan> spans = {{0, 8, &dMinor}, {8, 8, &bFlatMajor}, {16, 4, &gMinor}, {20, 4, &aMajor}};
    const std::array<const Chord*, 4> grooveChords = {&dMinor, &bFlatMajor, &fMajor, &cMajor};
    for (double start = groove; start < outro - 4; start += 4) spans.push_back({start, 4, grooveChords[static_cast<int>((start - groove) / 4) % 4]});
    spans.push_back({outro - 4, 2, &gMinor});
    spans.push_back({outro - 2, 2, &aMajor});
    const std::array<const Chord*, 8> outroChords = {&dMinor, &bFlatMajor, &fMajor, &cMajor, &dMinor, &bFlatMajor, &gMinor, &aMajor};
    for (std::size_t bar = 0; bar < outroChords.size(); ++bar) spans.push_back({outro + 4.0 * bar, 4, outroChords[bar]});
    return spans;
}

// Pad and arpeggio open up through the intro, stay bright in the groove and darken in the outro.
double brightnessAt(double beat) {
    if (beat < groove) return 600.0 * std::pow(4.0, beat / groove);
    if (beat < outro) return 2400.0;
    return 2400.0 - 1200.0 * std::min(1.0, (beat - outro) / (final - outro));
}

struct Note {
    double start, length;  // beats
    int pitch;             // MIDI
};

// The lead: a pickup on beats 3 and 4 of the bar where the tree appears, two phrases, home on D at 30 s.
const std::vector<Note> leadMelody = {
    {38, 0.5, 76}, {38.5, 0.5, 77}, {39, 1, 79},
    {40, 1.5, 81}, {41.5, 0.5, 77}, {42, 1, 74}, {43, 1, 76},
    {44, 1.5, 77}, {45.5, 0.5, 74}, {46, 1, 70}, {47, 1, 74},
    {48, 1.5, 72}, {49.5, 0.5, 69}, {50, 1, 72}, {51, 1, 77},
    {52, 2, 76}, {54, 1, 79}, {55, 0.5, 76}, {55.5, 0.5, 77},
    {56, 1, 79}, {57, 0.5, 77}, {57.5, 0.5, 74}, {58, 1, 73}, {59, 1, 76},
    {60, 3, 74},
};

// The bells of the outro trace the melody's outline, two notes a bar, and ring into the closing chord.
const std::vector<Note> bellMelody = {
    {62, 2, 81}, {64, 2, 77}, {66, 2, 74}, {68, 2, 72}, {70, 2, 69}, {72, 2, 76}, {74, 2, 79},
    {76, 2, 81}, {78, 2, 77}, {80, 2, 77}, {82, 2, 74}, {84, 2, 74}, {86, 2, 70}, {88, 2, 73},
    {90, 2, 76}, {92, 4, 74}, {92, 4, 81},
};

// A quick rising shimmer, in thirty-second notes, of the C major chord that is sounding when the tree appears.
const std::vector<int> sparkle = {84, 88, 91, 96, 100};

struct Buses {
    Stereo pads{frameAt(lengthSeconds)}, arp{frameAt(lengthSeconds)}, bass{frameAt(lengthSeconds)}, lead{frameAt(lengthSeconds)},
        bells{frameAt(lengthSeconds)}, drums{frameAt(lengthSeconds)}, snares{frameAt(lengthSeconds)};
    std::vector<double> kickBeats;  // where the kick falls, for the ducking of the harmony
};

void addPads(Buses& b, const std::vector<ChordSpan>& spans) {
    constexpr double overlap = 0.05;  // seconds, so that chords join without a gap
    for (const ChordSpan& span : spans) {
        for (int note : span.chord->pad)
            addStereo(b.pads,
                      pad(note, seconds(span.length) + overlap, brightnessAt(span.start), brightnessAt(span.start + span.length)),
                      seconds(span.start), 1.0f);
    }
    for (int note : closingChord) addStereo(b.pads, pad(note, 3.0, 1400.0, 1000.0), seconds(final), 1.0f);
}

// How loud the arpeggio plays: stepping back while the lead sings, fading through the outro.
double arpeggioLevel(double beat) {
    if (beat < leadIn) return 1.0;
    if (beat < outro) return 0.75;
    return 0.75 - 0.4 * (beat - outro) / (final - outro);
}

// Sixteenths over the chord, panned from side to side, accented on the beat.
void addArpeggio(Buses& b, const std::vector<ChordSpan>& spans) {
    constexpr std::array<int, 8> pattern = {0, 1, 2, 3, 1, 2, 3, 2};
    for (const ChordSpan& span : spans) {
        const int steps = static_cast<int>(span.length * 4);
        for (int s = 0; s < steps; ++s) {
            const double beat = span.start + s * 0.25;
            const double fade = arpeggioLevel(beat);
            const float accent = (s % 4 == 0) ? 1.0f : 0.7f;
            const float pan = (s % 2 == 0) ? -0.45f : 0.45f;
            addMono(b.arp, pluck(span.chord->arp[pattern[s % 8]], 2.0 * brightnessAt(beat)), seconds(beat),
                    static_cast<float>(0.55 * accent * fade), pan);
        }
    }
}

// Long soft notes in the intro, driving octave eighths in the groove, quarters and then whole notes in the outro.
void addBass(Buses& b, const std::vector<ChordSpan>& spans) {
    for (const ChordSpan& span : spans) {
        const int root = span.chord->bass;
        if (span.start < groove) {
            if (span.start >= bassIn) addMono(b.bass, bass(root, seconds(span.length) - 0.05, 250.0), seconds(span.start), 0.7f, 0.0f);
        } else if (span.start < outro) {
            for (int e = 0; e < span.length * 2; ++e) {
                const int pitch = (e % 4 == 3) ? root + 12 : root;
                addMono(b.bass, bass(pitch, 0.2, 1100.0), seconds(span.start + e * 0.5), e % 2 ? 0.8f : 0.95f, 0.0f);
            }
        } else if (span.start < drumsOut) {
            for (int q = 0; q < span.length; ++q)
                addMono(b.bass, bass(root, 0.4, 600.0), seconds(span.start + q), 0.85f, 0.0f);
        } else {
            addMono(b.bass, bass(root, seconds(span.length) - 0.05, 300.0), seconds(span.start), 0.8f, 0.0f);
        }
    }
    addMono(b.bass, bass(dMinor.bass, 3.0, 300.0), seconds(final), 0.8f, 0.0f);
}

void addMelodies(Buses& b) {
    for (const Note& n : leadMelody) addMono(b.lead, lead(n.pitch, seconds(n.length) * 0.92), seconds(n.start), 1.0f, 0.15f);
    for (std::size_t i = 0; i < bellMelody.size(); ++i) {
        const Note& n = bellMelody[i];
        addMono(b.bells, bell(n.pitch), seconds(n.start), 0.9f, i % 2 ? 0.3f : -0.3f);
    }
    for (std::size_t i = 0; i < sparkle.size(); ++i) {
        const float pan = -0.7f + 1.4f * i / (sparkle.size() - 1);
        addMono(b.bells, bell(sparkle[i]), seconds(leadIn) + i * stepSeconds / 2, 0.35f, pan);
    }
}

void addKick(Buses& b, const Mono& sound, double beat, float gain) {
    addMono(b.drums, sound, seconds(beat), gain, 0.0f);
    b.kickBeats.push_back(beat);
}

// A run of sixteenth snares growing louder, leading into the next section.
void addSnareRoll(Buses& b, double startBeat, int count, uint32_t seed) {
    for (int i = 0; i < count; ++i)
        addMono(b.snares, snare(seed + i), seconds(startBeat + 0.25 * i), 0.15f + 0.45f * i / (count - 1), 0.1f);
}

struct DrumKit {
    Mono kick = music::kick();
    Mono closedHat = hiHat(0.025, 0x1234u);
    Mono openHat = hiHat(0.09, 0x4321u);
};

// Off-beat hats growing louder from 8 s, a noise swell and a snare roll into the groove.
void addIntroDrums(Buses& b, const DrumKit& kit) {
    for (double beat = hatsIn; beat < groove; beat += 1)
        addMono(b.drums, kit.closedHat, seconds(beat + 0.5), 0.3f + 0.3f * (beat - hatsIn) / (groove - hatsIn), 0.3f);
    addStereo(b.snares, riser(seconds(groove - riserIn), 0xbeefu), seconds(riserIn), 0.25f);
    addSnareRoll(b, groove - 2, 8, 100);
}

// Four to the floor, snare on 2 and 4, open hats off the beat and sixteenth hats on the other side;
// the last two beats roll into the outro.
void addGrooveDrums(Buses& b, const DrumKit& kit) {
    for (double beat = groove; beat < outro; beat += 1) {
        addKick(b, kit.kick, beat, 1.0f);
        const bool backbeat = static_cast<int>(beat) % 2 == 1;
        if (backbeat && beat < outro - 2) addMono(b.snares, snare(static_cast<uint32_t>(beat)), seconds(beat), 0.7f, 0.1f);
        addMono(b.drums, kit.openHat, seconds(beat + 0.5), 0.4f, 0.3f);
        for (int s = 0; s < 4; ++s) addMono(b.drums, kit.closedHat, seconds(beat + 0.25 * s), s == 2 ? 0.22f : 0.12f, -0.4f);
    }
    addSnareRoll(b, outro - 2, 8, 200);
}

// Half time under the end titles: kick on 1, snare on 3, off-beat hats; then the drums fall silent.
void addOutroDrums(Buses& b, const DrumKit& kit) {
    for (double beat = outro; beat < drumsOut; beat += 1) {
        const int inBar = static_cast<int>(beat) % 4;
        if (inBar == 0) addKick(b, kit.kick, beat, 0.9f);
        if (inBar == 2) addMono(b.snares, snare(static_cast<uint32_t>(beat)), seconds(beat), 0.6f, 0.1f);
        addMono(b.drums, kit.closedHat, seconds(beat + 0.5), 0.25f, 0.3f);
    }
    addKick(b, kit.kick, final, 0.7f);
}

// Crashes mark the groove, the first full bar of the lead, the outro, the drums' exit and the closing chord.
void addCrashes(Buses& b) {
    for (double beat : {groove, leadIn + 2, outro}) addStereo(b.snares, crash(static_cast<uint32_t>(beat) + 7), seconds(beat), 0.8f);
    addStereo(b.snares, crash(0x77u), seconds(drumsOut), 0.4f);
    addStereo(b.snares, crash(0x99u), seconds(final), 0.4f);
}

void addDrums(Buses& b) {
    const DrumKit kit;
    addIntroDrums(b, kit);
    addGrooveDrums(b, kit);
    addOutroDrums(b, kit);
    addCrashes(b);
}

// Pulls the harmony down at each kick in the groove so the beat breathes.
void duck(Stereo& bus, const std::vector<double>& kickBeats, double depth) {
    constexpr double recovery = 0.1;  // seconds
    for (double beat : kickBeats) {
        const std::size_t start = frameAt(seconds(beat));
        const std::size_t end = std::min(bus.frames(), start + frameAt(5 * recovery));
        for (std::size_t i = start; i < end; ++i) {
            const double t = static_cast<double>(i - start) / sampleRate;
            const float gain = static_cast<float>(1.0 - depth * std::exp(-t / recovery));
            bus.left[i] *= gain;
            bus.right[i] *= gain;
        }
    }
}

// Fades the closing chord and its echoes to silence and removes the offset the bass saturation leaves.
void finish(Stereo& mix) {
    const double dcPole = std::exp(-2.0 * pi<double> * dcCutoffHz / sampleRate);
    double prevInL = 0, prevInR = 0, outL = 0, outR = 0;
    for (std::size_t i = 0; i < mix.frames(); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double fade = t < fadeStart ? 1.0 : std::pow(std::max(0.0, (silent - t) / (silent - fadeStart)), 2.0);
        outL = dcPole * outL + mix.left[i] - prevInL;
        outR = dcPole * outR + mix.right[i] - prevInR;
        prevInL = mix.left[i];
        prevInR = mix.right[i];
        mix.left[i] = static_cast<float>(fade * outL);
        mix.right[i] = static_cast<float>(fade * outR);
    }
}

void setLevel(Stereo& bus, float gain) {
    for (std::size_t i = 0; i < bus.frames(); ++i) {
        bus.left[i] *= gain;
        bus.right[i] *= gain;
    }
}

Stereo mixdown(Buses& b) {
    setLevel(b.pads, padLevel);
    setLevel(b.arp, arpLevel);
    setLevel(b.bass, bassLevel);
    setLevel(b.lead, leadLevel);
    setLevel(b.bells, bellLevel);
    setLevel(b.drums, drumLevel);
    setLevel(b.snares, snareLevel);
    duck(b.pads, b.kickBeats, 0.5);
    duck(b.arp, b.kickBeats, 0.35);
    duck(b.bass, b.kickBeats, 0.4);

    Stereo echoSend(b.pads.frames());
    mixInto(echoSend, b.arp, 0.35f);
    mixInto(echoSend, b.lead, 0.3f);
    mixInto(echoSend, b.bells, 0.4f);
    const Stereo echoes = pingPongDelay(echoSend, delaySeconds, delayFeedback);

    Stereo roomSend(b.pads.frames());
    mixInto(roomSend, b.pads, 0.3f);
    mixInto(roomSend, b.arp, 0.3f);
    mixInto(roomSend, b.lead, 0.35f);
    mixInto(roomSend, b.bells, 0.5f);
    mixInto(roomSend, b.snares, 0.3f);
    mixInto(roomSend, echoes, 0.3f);
    const Stereo room = reverb(roomSend, roomSize, roomDamping);

    Stereo mix(b.pads.frames());
    for (const Stereo* bus : {&b.pads, &b.arp, &b.bass, &b.lead, &b.bells, &b.drums, &b.snares}) mixInto(mix, *bus, 1.0f);
    mixInto(mix, echoes, 0.5f);
    mixInto(mix, room, 1.0f);
    finish(mix);
    return mix;
}

}  // namespace

void writeMusic(const std::string& runDir) {
    Buses buses;
    const std::vector<ChordSpan> spans = progression();
    addPads(buses, spans);
    addArpeggio(buses, spans);
    addBass(buses, spans);
    addMelodies(buses);
    addDrums(buses);
    const std::vector<unsigned char> mp3 = masterToMp3(mixdown(buses), masterTargets);
    const std::string path = runDir + "/bgmusic.mp3";
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(mp3.data()), static_cast<std::streamsize>(mp3.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}
