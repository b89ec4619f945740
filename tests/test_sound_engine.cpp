// The sound layer through SDL's disk audio driver: what it refuses, and that a piece starts at once
// and plays once (or on and on when looped), judged from the audio the driver writes to a file.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sound/heard_delay.h"
#include "sound/sound_engine.h"

namespace {

const int sampleRate = 44100;        // Hz, what the layer opens the output at
const int channels = 2;
const double toneSeconds = 0.3;      // length of the fixture piece
const double listenSeconds = 1.5;    // how long each test lets the output run
const double silentLevel = 0.001;    // RMS below this, as a fraction of full scale, is silence
const double windowSeconds = 0.01;   // RMS window

std::string scratchPath(const char* name) {
    return "/tmp/quillmoor-sound-" + std::to_string(getpid()) + "-" + name;
}

void writeU32(std::ofstream& out, uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }
void writeU16(std::ofstream& out, uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); }

// A short 440 Hz stereo tone as a 16-bit PCM WAV file, which the mixer plays like any music file.
void writeToneWav(const std::string& path) {
    const uint32_t frames = uint32_t(toneSeconds * sampleRate);
    const uint32_t dataBytes = frames * channels * 2;
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    writeU32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    writeU32(out, 16);
    writeU16(out, 1);
    writeU16(out, channels);
    writeU32(out, sampleRate);
    writeU32(out, sampleRate * channels * 2);
    writeU16(out, channels * 2);
    writeU16(out, 16);
    out.write("data", 4);
    writeU32(out, dataBytes);
    for (uint32_t i = 0; i < frames; ++i) {
        const int16_t s = int16_t(16000 * std::sin(2 * M_PI * 440 * i / sampleRate));
        for (int c = 0; c < channels; ++c) writeU16(out, uint16_t(s));
    }
}

std::vector<int16_t> readSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Seconds of output, from the given frame on, that are louder than silence: first and last.
struct Sounding {
    double first = -1, last = -1;
};

Sounding findSound(const std::vector<int16_t>& samples, size_t fromFrame) {
    const size_t window = size_t(windowSeconds * sampleRate);
    Sounding s;
    for (size_t f = fromFrame; f + window <= samples.size() / channels; f += window) {
        double sum = 0;
        for (size_t i = f * channels; i < (f + window) * channels; ++i) sum += double(samples[i]) * samples[i];
        const double rms = std::sqrt(sum / (window * channels)) / 32768.0;
        if (rms < silentLevel) continue;
        const double t = double(f - fromFrame) / sampleRate;
        if (s.first < 0) s.first = t;
        s.last = t + windowSeconds;
    }
    return s;
}

class SoundEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        outputFile = scratchPath("out.raw");
        pieceFile = scratchPath("tone.wav");
        writeToneWav(pieceFile);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", outputFile.c_str(), 1);
    }
    void TearDown() override {
        // The layer keeps its output open for the life of the process; close it so the next test opens afresh.
        Mix_HaltMusic();
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        std::remove(outputFile.c_str());
        std::remove(pieceFile.c_str());
    }

    // Frames the output has written so far.
    size_t outputFrames() const {
        return size_t(std::ifstream(outputFile, std::ios::ate | std::ios::binary).tellg()) / (channels * 2);
    }

    // Lets the output run for listenSeconds and returns what was heard after fromFrame.
    Sounding listenFrom(size_t fromFrame) {
        std::this_thread::sleep_for(std::chrono::duration<double>(listenSeconds));
        const std::vector<int16_t> samples = readSamples(outputFile);
        heardSeconds = double(samples.size() / channels - fromFrame) / sampleRate;
        return findSound(samples, fromFrame);
    }

    // Plays the fixture piece and returns when it started (in output frames) and what was heard after.
    Sounding playAndListen(bool looped) {
        irrklang::ISoundEngine* engine = irrklang::createIrrKlangDevice();
        EXPECT_NE(engine, nullptr);
        if (!engine) return {};
        const size_t startFrame = outputFrames();
        engine->play2D(pieceFile.c_str(), looped);
        return listenFrom(startFrame);
    }

    std::string outputFile, pieceFile;
    double heardSeconds = 0;
};

TEST_F(SoundEngineTest, RefusesAnotherInterfaceVersionOrNoOutput) {
    EXPECT_EQ(irrklang::createIrrKlangDevice(irrklang::ESOD_AUTO_DETECT, irrklang::ESEO_DEFAULT_OPTIONS, nullptr,
                                             "1.2.0"),
              nullptr);
    setenv("SDL_AUDIODRIVER", "no-such-output", 1);
    EXPECT_EQ(irrklang::createIrrKlangDevice(), nullptr);
}

TEST_F(SoundEngineTest, MissingOrUnplayableFileLeavesSilence) {
    const std::string junk = scratchPath("junk.mp3");
    std::ofstream(junk) << "not music at all";
    irrklang::ISoundEngine* engine = irrklang::createIrrKlangDevice();
    ASSERT_NE(engine, nullptr);
    for (const std::string& file : {std::string("/nonexistent/bgmusic.mp3"), junk}) {
        SCOPED_TRACE(file);
        const size_t startFrame = outputFrames();
        engine->play2D(file.c_str());
        const Sounding s = listenFrom(startFrame);
        EXPECT_LT(s.first, 0) << "something was heard";
        EXPECT_GT(heardSeconds, 1.0) << "the output kept running";
    }
    std::remove(junk.c_str());
}

TEST_F(SoundEngineTest, AFailedPlayLeavesThePlayingPieceAlone) {
    const std::string junk = scratchPath("junk.mp3");
    std::ofstream(junk) << "not music at all";
    irrklang::ISoundEngine* engine = irrklang::createIrrKlangDevice();
    ASSERT_NE(engine, nullptr);
    engine->play2D(pieceFile.c_str(), true);
    engine->play2D("/nonexistent/bgmusic.mp3");
    engine->play2D(junk.c_str());
    const Sounding s = listenFrom(outputFrames());
    EXPECT_GE(s.first, 0) << "the piece stopped";
    EXPECT_GT(s.last - s.first, 3 * toneSeconds) << "the looped piece must go on";
    std::remove(junk.c_str());
}

TEST_F(SoundEngineTest, StartsAtOnceAndPlaysOnce) {
    const Sounding s = playAndListen(false);
    ASSERT_GE(s.first, 0) << "nothing was heard";
    EXPECT_LT(s.first, 0.2) << "the piece must start at once";
    EXPECT_NEAR(s.last - s.first, toneSeconds, 0.05) << "the piece must play once, whole";
    EXPECT_GT(heardSeconds, s.last + 0.3) << "the output ran on long enough to hear a repeat";
}

// Without a sound server (the disk driver) the music counts as heard when it is first mixed: the delay
// lies between the start and the first answer, and stays the same. Starting the piece again starts the
// reckoning again.
TEST_F(SoundEngineTest, HeardDelayIsTheWaitForTheFirstMixingPassOfEachStart) {
    using Clock = std::chrono::steady_clock;
    irrklang::ISoundEngine* engine = irrklang::createIrrKlangDevice();
    ASSERT_NE(engine, nullptr);
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        const Clock::time_point before = Clock::now();
        engine->play2D(pieceFile.c_str(), true);
        int delay = musicHeardDelayMs();
        while (delay < 0 && Clock::now() - before < std::chrono::seconds(2)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            delay = musicHeardDelayMs();
        }
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before).count();
        ASSERT_GE(delay, 0) << "no answer within 2 s";
        EXPECT_LE(delay, waited + 1) << "heard after it was answered";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(musicHeardDelayMs(), delay) << "later passes change nothing without a server";
    }
}

TEST_F(SoundEngineTest, LoopedPieceGoesOn) {
    const Sounding s = playAndListen(true);
    ASSERT_GE(s.first, 0) << "nothing was heard";
    EXPECT_GT(s.last - s.first, 3 * toneSeconds);
}

}  // namespace
