// The generated "bgmusic.mp3", decoded with libmpg123 and measured with libebur128 (the EBU R128 reference
// meter): format and length, loudness and peaks, and sections that follow the show's timeline.
#include <gtest/gtest.h>

#include <ebur128.h>
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr long sampleRate = 44100;      // Hz
constexpr int channels = 2;
constexpr double minSeconds = 50.0;     // the show runs fifty seconds
constexpr double targetLufs = -16.0;
constexpr double loudnessTolerance = 1.0;  // LU
constexpr double maxTruePeakDb = -1.0;     // dBTP
constexpr float fullScale = 32767.0f / 32768.0f;  // the largest 16-bit sample, as a float
constexpr double beatSeconds = 0.5;       // 120 beats a minute
constexpr double pi = 3.14159265358979323846;
constexpr double kickBandHz = 150.0;          // upper edge of the band where the kick drum lives
constexpr double filterSettleSeconds = 0.02;  // run-in of the lowpass before a measured window

struct Decoded {
    long rate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved
    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
    double seconds() const { return rate ? static_cast<double>(frames()) / rate : 0.0; }
    std::size_t frameAt(double seconds) const {
        return std::min(frames(), static_cast<std::size_t>(std::max(0.0, seconds) * rate));
    }
};

// Float output keeps samples beyond full scale, so clipping in the file shows as values of 1 or more.
Decoded decode(const std::string& path) {
    Decoded out;
    int error = 0;
    std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> handle(mpg123_new(nullptr, &error), mpg123_delete);
    if (!handle) return out;
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT, 0.0);
    if (mpg123_open(handle.get(), path.c_str()) != MPG123_OK) return out;
    int encoding = 0;
    if (mpg123_getformat(handle.get(), &out.rate, &out.channels, &encoding) != MPG123_OK) return out;
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        std::size_t bytes = 0;
        const int status = mpg123_read(handle.get(), buffer.data(), buffer.size(), &bytes);
        const float* first = reinterpret_cast<const float*>(buffer.data());
        out.samples.insert(out.samples.end(), first, first + bytes / sizeof(float));
        if (status != MPG123_OK) break;
    }
    mpg123_close(handle.get());
    return out;
}

using Meter = std::unique_ptr<ebur128_state, void (*)(ebur128_state*)>;

Meter meterFor(const Decoded& audio, double from, double to, int mode) {
    Meter meter(ebur128_init(audio.channels, audio.rate, mode), [](ebur128_state* s) { ebur128_destroy(&s); });
    const std::size_t first = audio.frameAt(from), last = audio.frameAt(to);
    ebur128_add_frames_float(meter.get(), &audio.samples[first * audio.channels], last - first);
    return meter;
}

// Gated integrated loudness of one stretch of the piece, in LUFS.
double loudness(const Decoded& audio, double from, double to) {
    const Meter meter = meterFor(audio, from, to, EBUR128_MODE_I);
    double lufs = 0;
    ebur128_loudness_global(meter.get(), &lufs);
    return lufs;
}

double mono(const Decoded& audio, std::size_t frame) {
    return 0.5 * (audio.samples[frame * 2] + audio.samples[frame * 2 + 1]);
}

// Power of one frequency in a stretch of the mono sum (Goertzel's single-bin DFT, Hann-windowed).
double powerAt(const Decoded& audio, double from, double to, double hz) {
    const std::size_t first = audio.frameAt(from), last = audio.frameAt(to);
    const double coeff = 2.0 * std::cos(2.0 * pi * hz / audio.rate);
    double s1 = 0, s2 = 0;
    for (std::size_t i = first; i < last; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * pi * (i - first) / (last - first));
        const double s0 = window * mono(audio, i) + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

// Energy below the kick band's edge in a short window of the mono sum; the one-pole lowpass starts a little
// earlier so that it has settled when the window opens.
double lowEnergy(const Decoded& audio, double from, double seconds) {
    const double pole = std::exp(-2.0 * pi * kickBandHz / audio.rate);
    const std::size_t first = audio.frameAt(from), last = audio.frameAt(from + seconds);
    const std::size_t settle = audio.frameAt(filterSettleSeconds);
    double low = 0, energy = 0;
    for (std::size_t i = first - std::min(first, settle); i < last; ++i) {
        low = pole * low + (1.0 - pole) * mono(audio, i);
        if (i >= first) energy += low * low;
    }
    return energy;
}

double midiToHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

class MusicTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        mpg123_init();
        audio = new Decoded(decode(std::string(QUILLMOOR_RUN_DIR) + "/bgmusic.mp3"));
    }
    static void TearDownTestSuite() { delete audio; }
    // Every measurement below reads interleaved stereo.
    void SetUp() override {
        ASSERT_EQ(audio->channels, channels);
        ASSERT_GT(audio->frames(), 0u);
    }
    static Decoded* audio;
};
Decoded* MusicTest::audio = nullptr;

TEST_F(MusicTest, DecodesToAtLeastFiftySecondsOfStereoAt44100Hz) {
    EXPECT_EQ(audio->rate, sampleRate);
    EXPECT_EQ(audio->channels, channels);
    EXPECT_GE(audio->seconds(), minSeconds);
}

TEST_F(MusicTest, MeetsLoudnessTruePeakAndClippingTargets) {
    const Meter meter = meterFor(*audio, 0.0, audio->seconds(), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    double lufs = 0;
    ebur128_loudness_global(meter.get(), &lufs);
    EXPECT_NEAR(lufs, targetLufs, loudnessTolerance);
    for (int channel = 0; channel < channels; ++channel) {
        double peak = 0;
        ebur128_true_peak(meter.get(), channel, &peak);
        EXPECT_LE(20.0 * std::log10(peak), maxTruePeakDb) << "channel " << channel;
    }
    const auto clipped = std::count_if(audio->samples.begin(), audio->samples.end(),
                                       [](float s) { return std::fabs(s) >= fullScale; });
    EXPECT_EQ(clipped, 0);
}

// The show starts the music at once and closes at 50 s: sound in the first second, silence at the end.
TEST_F(MusicTest, SoundsFromTheFirstSecondAndHasComeToRestByFiftySeconds) {
    EXPECT_GT(loudness(*audio, 0.0, 1.0), -30.0);
    const std::size_t restFrom = audio->frameAt(minSeconds) * channels;
    float tailPeak = 0;
    for (std::size_t i = restFrom; i < audio->samples.size(); ++i) tailPeak = std::max(tailPeak, std::fabs(audio->samples[i]));
    EXPECT_LT(20.0 * std::log10(tailPeak + 1e-12), -60.0);
    EXPECT_LT(loudness(*audio, 48.5, 50.0), loudness(*audio, 44.0, 46.0) - 6.0) << "the closing chord fades out";
}

// Each section of the show changes the music: louder when the smoke starts at 12 s and again when the lead
// enters with the tree at 19 s, softer for the end titles from 30 s.
TEST_F(MusicTest, SectionsFollowTheShowsCues) {
    struct Step {
        const char* what;
        double beforeFrom, beforeTo, afterFrom, afterTo;  // seconds
        double minRise;                                   // LU, negative for a drop
    };
    const Step steps[] = {
        {"full groove at 12 s", 2.0, 12.0, 12.0, 19.0, 2.0},
        {"lead melody at 19 s", 12.0, 19.0, 19.0, 30.0, 0.5},
        {"outro at 30 s", 19.0, 30.0, 30.0, 46.0, -1.0},
    };
    for (const Step& s : steps) {
        const double rise = loudness(*audio, s.afterFrom, s.afterTo) - loudness(*audio, s.beforeFrom, s.beforeTo);
        if (s.minRise > 0) EXPECT_GE(rise, s.minRise) << s.what;
        else EXPECT_LE(rise, s.minRise) << s.what;
    }
}

// The kick falls on every beat of the 120-beats-a-minute grid that the show's 2-s camera cuts follow:
// across the beat, low-frequency energy jumps most sharply right at the beat (a bass note alone rises far
// less than the 13 dB asked here), not before or after it.
TEST_F(MusicTest, KickLandsOnTheBeatGridOfTheCameraCuts) {
    constexpr double slice = 0.025;  // seconds per step of the energy profile across one beat
    constexpr int slices = static_cast<int>(beatSeconds / slice);
    constexpr double grooveFrom = 12.0, grooveTo = 30.0;  // seconds of four-to-the-floor drums
    std::vector<double> profile(slices, 0.0);
    for (int k = 0; k < slices; ++k)
        for (double beat = grooveFrom; beat < grooveTo; beat += beatSeconds) profile[k] += lowEnergy(*audio, beat + k * slice, slice);
    int sharpestRise = 0;
    double largestRatio = 0;
    for (int k = 0; k < slices; ++k) {
        const double ratio = profile[k] / profile[(k + slices - 1) % slices];
        if (ratio > largestRatio) {
            largestRatio = ratio;
            sharpestRise = k;
        }
    }
    EXPECT_EQ(sharpestRise, 0) << "the kick lands " << sharpestRise * slice << " s after the beat";
    EXPECT_GT(largestRatio, 20.0) << "no clear kick on the beat";
}

// It closes on D minor in equal temperament: each chord tone stands well above the quarter-tones beside it.
TEST_F(MusicTest, ClosingChordIsDMinorInTune) {
    constexpr double from = 46.3, to = 47.3;  // seconds, inside the closing chord
    for (int note : {50, 57, 62, 65, 69}) {  // D3 A3 D4 F4 A4
        const double hz = midiToHz(note);
        const double tone = powerAt(*audio, from, to, hz);
        for (double quarter : {-0.5, 0.5})
            EXPECT_GT(tone, 10.0 * powerAt(*audio, from, to, hz * std::pow(2.0, quarter / 12.0))) << "note " << note;
    }
}

TEST_F(MusicTest, IsWideStereoYetMonoCompatible) {
    double ll = 0, rr = 0, lr = 0;
    for (std::size_t i = 0; i < audio->frames(); ++i) {
        const double l = audio->samples[2 * i], r = audio->samples[2 * i + 1];
        ll += l * l;
        rr += r * r;
        lr += l * r;
    }
    const double correlation = lr / std::sqrt(ll * rr);
    EXPECT_LT(correlation, 0.95) << "the channels are nearly identical";
    EXPECT_GT(correlation, 0.3) << "the channels would cancel when summed to mono";
}

}  // namespace
