// The sound layer through SDL's disk audio driver: what it refuses and how it says so, that the music
// starts at once and plays once, when it counts as heard, and that closing stops it; judged from the audio
// the driver writes to a file, by what was mixed rather than by the wall clock, which the driver falls
// behind on a loaded machine. The watcher's dealings with a sound server: with a stand-in that answers
// as scripted, and with a private PulseAudio server that answers late.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file_bytes.h"
#include "file_damage.h"
#include "sound/music.h"
#include "sound/music_check.h"

namespace {

const int sampleRate = 44100;        // Hz, what the layer opens the output at
const int channels = 2;
const double toneSeconds = 0.3;      // length of the fixture piece
const double longToneSeconds = 8;    // a piece that plays on through the watcher's dealings with a server
const double listenSeconds = 1.0;    // how much output each test waits for after the start
const double mixingTimeout = 30;     // s of wall clock: the driver has stopped writing, not merely lagged
const double silentLevel = 0.001;    // RMS below this, as a fraction of full scale, is silence
const double windowSeconds = 0.01;   // RMS window

std::string scratchPath(const char* name) {
    return "/tmp/quillmoor-sound-" + std::to_string(getpid()) + "-" + name;
}

void writeU32(std::ofstream& out, uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }
void writeU16(std::ofstream& out, uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); }

// A short 440 Hz stereo tone as a 16-bit PCM WAV file, which the mixer plays like any music file.
void writeToneWav(const std::string& path, double seconds) {
    const uint32_t frames = uint32_t(seconds * sampleRate);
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

class SoundLayer : public ::testing::Test {
protected:
    void SetUp() override {
        outputFile = scratchPath("out.raw");
        pieceFile = scratchPath("tone.wav");
        longPieceFile = scratchPath("long-tone.wav");
        junkFile = scratchPath("junk.mp3");
        writeToneWav(pieceFile, toneSeconds);
        writeToneWav(longPieceFile, longToneSeconds);
        std::ofstream(junkFile) << "not music at all";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", outputFile.c_str(), 1);
    }
    void TearDown() override {
        closeSoundOutput();
        unsetenv("SDL_DISKAUDIODELAY");
        standInForSoundServer(nullptr);
        for (const std::string& file : {outputFile, pieceFile, longPieceFile, junkFile}) std::remove(file.c_str());
    }

    // Frames the output has written so far.
    size_t outputFrames() const {
        const std::streamoff bytes = std::ifstream(outputFile, std::ios::ate | std::ios::binary).tellg();
        return bytes > 0 ? size_t(bytes) / (channels * 2) : 0;
    }

    // Waits until the output has written listenSeconds past fromFrame, and returns what was heard there.
    Sounding listenFrom(size_t fromFrame) {
        const size_t until = fromFrame + size_t(listenSeconds * sampleRate);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(mixingTimeout);
        while (outputFrames() < until && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(outputFrames(), until) << "the output stopped writing";
        const std::vector<int16_t> samples = readSamples(outputFile);
        return findSound(samples, fromFrame);
    }

    // Opens the output, loads file and starts it; returns the output's frame at the start.
    size_t start(const std::string& file) {
        EXPECT_EQ(openSoundOutput(), "");
        EXPECT_EQ(loadMusic(file.c_str()), "");
        const size_t startFrame = outputFrames();
        EXPECT_EQ(startMusic(), "");
        return startFrame;
    }

    std::string outputFile, pieceFile, longPieceFile, junkFile;
};

// Processes forked by this test program, counted as they are forked.
std::atomic<int> forks{0};
void countFork() { ++forks; }

// Where no message bus is named, libdbus forks a helper to find one as SDL starts; a fork taken while
// other threads allocate can hang before the helper runs. Once the library has started on the main
// thread, opening the output on another does not fork. A bus address that libdbus reaches by running a
// program (unixexec) makes it fork here as the missing bus does on a desktop without one.
TEST_F(SoundLayer, OpeningTheOutputOnAnotherThreadForksNothing) {
    pthread_atfork(countFork, nullptr, nullptr);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unixexec:path=/bin/true", 1);
    startSoundLibrary();
    const int forkedAtStart = forks;
    EXPECT_GE(forkedAtStart, 1) << "the bus address made libdbus fork nothing: the test proves nothing";
    std::string opened = "not run";
    std::thread([&] { opened = openSoundOutput(); }).join();
    EXPECT_EQ(opened, "");
    EXPECT_EQ(forks, forkedAtStart) << "forked as the output opened";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST_F(SoundLayer, EachFailureSaysWhyInOneLine) {
    struct Case {
        const char* what;
        const char* driver;
        const char* file;      // null: nothing is loaded
        std::string expected;  // the start of what the failing call says
    };
    const std::string missing = "/nonexistent/bgmusic.mp3";
    const Case cases[] = {
        {"no output", "no-such-output", nullptr, "no sound output could be opened ("},
        {"a missing file", "disk", missing.c_str(), "cannot read /nonexistent/bgmusic.mp3: No such file or directory"},
        {"a file that is not music", "disk", junkFile.c_str(), "cannot play " + junkFile + ": it is not music"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        const std::string opened = openSoundOutput();
        const std::string said = c.file ? loadMusic(c.file) : opened;
        EXPECT_EQ(said.rfind(c.expected, 0), 0u) << "said: " << said;
        EXPECT_EQ(said.find('\n'), std::string::npos) << "one line";
        EXPECT_EQ(startMusic(), "no music is loaded");
        EXPECT_EQ(musicHeardDelayUs(), musicNotHeard);
        closeSoundOutput();
    }
    EXPECT_EQ(loadMusic(pieceFile.c_str()), "cannot play " + pieceFile + ": no sound output is open");
}

// The show's own music passes the check; damaged copies of it are refused, each with its reason and
// without a word from the decoder on stderr.
TEST_F(SoundLayer, TheMusicCheckPassesTheMusicAndRefusesDamage) {
    const std::string music = testsupport::readBytes(std::string(QUILLMOOR_RUN_DIR) + "/bgmusic.mp3");
    ASSERT_GT(music.size(), 100000u) << "the generated bgmusic.mp3";
    struct Case {
        const char* what;
        std::string bytes;
        const char* expected;  // the start of the check's answer; "" for a pass
    };
    const Case cases[] = {
        {"the show's music", music, ""},
        {"text", "this is not music", "it is not music that can be decoded ("},
        {"an empty file", "", "it is not music that can be decoded ("},
        {"scrambled from the middle on", damage::scrambledFromMiddle(music), "it is damaged 2"},
    };
    const std::string file = scratchPath("checked.mp3");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeBytes(file, c.bytes);
        ::testing::internal::CaptureStderr();
        const std::string said = checkMusicFile(file.c_str());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        if (*c.expected)
            EXPECT_EQ(said.rfind(c.expected, 0), 0u) << "said: " << said;
        else
            EXPECT_EQ(said, "");
    }
    std::remove(file.c_str());
}

TEST_F(SoundLayer, StartsAtOnceAndPlaysOnce) {
    const Sounding s = listenFrom(start(pieceFile));
    ASSERT_GE(s.first, 0) << "nothing was heard";
    EXPECT_LT(s.first, 0.2) << "the piece must start at once";
    EXPECT_NEAR(s.last - s.first, toneSeconds, 0.05) << "the piece must play once, whole";
}

TEST_F(SoundLayer, AFailedLoadLeavesThePlayingPieceAlone) {
    const size_t startFrame = start(pieceFile);
    EXPECT_NE(loadMusic("/nonexistent/bgmusic.mp3"), "");
    EXPECT_NE(loadMusic(junkFile.c_str()), "");
    const Sounding s = listenFrom(startFrame);
    ASSERT_GE(s.first, 0) << "the piece stopped";
    EXPECT_NEAR(s.last - s.first, toneSeconds, 0.05) << "the piece must play on, whole";
}

TEST_F(SoundLayer, ClosingStopsTheMusicAndTheOutputOpensAgain) {
    start(pieceFile);
    closeSoundOutput();
    const size_t closedAt = outputFrames();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(outputFrames(), closedAt) << "the output still writes";
    EXPECT_EQ(musicHeardDelayUs(), musicNotHeard);
    std::remove(outputFile.c_str());
    const Sounding s = listenFrom(start(pieceFile));
    EXPECT_GE(s.first, 0) << "nothing was heard after reopening";
}

// Without a sound server (the disk driver) the music counts as heard when it is first mixed: the delay
// lies between the start and the first answer, and stays the same. Starting the piece again starts the
// reckoning again.
TEST_F(SoundLayer, HeardDelayIsTheWaitForTheFirstMixingPassOfEachStart) {
    using Clock = std::chrono::steady_clock;
    ASSERT_EQ(openSoundOutput(), "");
    ASSERT_EQ(loadMusic(pieceFile.c_str()), "");
    EXPECT_EQ(musicHeardDelayUs(), musicNotHeard) << "before any start";
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("start " + std::to_string(round));
        const Clock::time_point before = Clock::now();
        ASSERT_EQ(startMusic(), "");
        long long delay = musicHeardDelayUs();
        while (delay == musicNotHeard && Clock::now() - before < std::chrono::duration<double>(mixingTimeout)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            delay = musicHeardDelayUs();
        }
        const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - before).count();
        ASSERT_NE(delay, musicNotHeard) << "no answer";
        EXPECT_GE(delay, 0) << "heard before it was started";
        EXPECT_LE(delay, waited) << "heard after it was answered";
    }
}

// A stand-in for the sound server: it counts the questions, and answers as the test sets.
std::atomic<int> serverAsked{0};
std::atomic<long long> serverAnswerUs{-1};
long long askStandIn() {
    ++serverAsked;
    return serverAnswerUs.load();
}

using Clock = std::chrono::steady_clock;
const auto serverListingWait = std::chrono::milliseconds(1000);  // the layer's: the server is given up on after it
const auto askingPause = std::chrono::milliseconds(1600);         // over three of the watcher's half-second rounds

// Waits for the watcher's first answer; returns how long after the start it came.
Clock::duration waitForAnswer(Clock::time_point started) {
    while (musicHeardDelayUs() == musicNotHeard && Clock::now() - started < std::chrono::duration<double>(mixingTimeout))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Clock::now() - started;
}

// The disk driver made to write each 46 ms pass every 60 ms, as an output whose clock runs slow would take
// it, and every 40 ms, as one that runs fast: without a server the heard delay follows the music as the
// output takes it, not the steady clock from the first pass (which would put the picture 0.45 s ahead of
// the slow output within two seconds here), nor the steady clock from the music's start (0.3 s behind the
// fast one).
TEST_F(SoundLayer, WithoutAServerTheHeardDelayKeepsTheOutputsPace) {
    const auto answersWindow = std::chrono::milliseconds(4000);  // over the fifteen answers the layer keeps
    const auto measured = std::chrono::milliseconds(2000);
    const double toleranceSeconds = 0.03;  // a few answers' spread; the output's sleeps are exact to a ms
    for (const char* passEveryMs : {"60", "40"}) {
        SCOPED_TRACE(std::string("a pass every ") + passEveryMs + " ms");
        setenv("SDL_DISKAUDIODELAY", passEveryMs, 1);
        start(longPieceFile);
        ASSERT_GE(waitForAnswer(Clock::now()), Clock::duration(0));
        ASSERT_NE(musicHeardDelayUs(), musicNotHeard) << "no answer";
        std::this_thread::sleep_for(answersWindow);
        // Where the music stands just after a pass was written, by the layer's account and by the output's.
        struct Standing {
            double byLayer, byOutput;
        };
        const auto standing = [&] {
            const size_t before = outputFrames();
            while (outputFrames() == before) std::this_thread::sleep_for(std::chrono::microseconds(500));
            const long long nowUs =
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
            return Standing{(nowUs - musicStartedUs() - musicHeardDelayUs()) / 1e6, double(outputFrames()) / sampleRate};
        };
        const Standing first = standing();
        std::this_thread::sleep_for(measured);
        const Standing second = standing();
        ASSERT_GT(second.byOutput - first.byOutput, 1.0) << "the output stopped writing";
        EXPECT_NEAR(second.byLayer - first.byLayer, second.byOutput - first.byOutput, toleranceSeconds)
            << "music the output took over " << measured.count() << " ms";
        closeSoundOutput();
    }
}

// The same at a milder pace (each 46 ms pass every 50 ms, the music 7 % slow): just after a pass was
// written, the layer has the music where the output has it, less that pass (heard as it is handed over),
// and not where it stood a few answers ago; a median of the latest answers would trail it by 0.13 s.
TEST_F(SoundLayer, WithoutAServerTheHeardDelayIsTheOutputsLatestPass) {
    const auto settle = std::chrono::milliseconds(4000);  // over the fifteen answers a median would keep
    const double passSeconds = 2048.0 / sampleRate;       // the layer's mixing pass
    // One answer's interval (250 ms) at this pace moves the music 18 ms; the rest is the sleeps' ms.
    const double toleranceSeconds = 0.04;
    setenv("SDL_DISKAUDIODELAY", "50", 1);
    const size_t startFrame = start(longPieceFile);
    ASSERT_GE(waitForAnswer(Clock::now()), Clock::duration(0));
    ASSERT_NE(musicHeardDelayUs(), musicNotHeard) << "no answer";
    std::this_thread::sleep_for(settle);
    const size_t before = outputFrames();
    while (outputFrames() == before) std::this_thread::sleep_for(std::chrono::microseconds(500));
    const long long nowUs =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
    const double byLayer = (nowUs - musicStartedUs() - musicHeardDelayUs()) / 1e6;
    const size_t written = outputFrames();
    // The tone's first sample is 0: its music begins one frame before the first sound.
    const std::vector<int16_t> samples = readSamples(outputFile);
    size_t firstSound = startFrame;
    while (firstSound < written && samples[firstSound * channels] == 0) ++firstSound;
    ASSERT_LT(firstSound, written) << "no music in the output";
    const double byOutput = double(written - (firstSound - 1)) / sampleRate;
    EXPECT_NEAR(byLayer, byOutput - passSeconds, toleranceSeconds) << "seconds of music heard";
}

// A server that never lists the show's stream: the watcher waits its second after the first mixing pass,
// then takes the mixing alone, says why, and asks no more while the music plays on.
TEST_F(SoundLayer, AServerThatNeverListsTheStreamIsGivenUpForTheMixing) {
    serverAsked = 0;
    serverAnswerUs = -1;
    standInForSoundServer(askStandIn);
    // Counted from before the start: the first mixing pass, from which the wait runs, may come before
    // start() has returned.
    const Clock::time_point started = Clock::now();
    start(longPieceFile);
    const Clock::duration waited = waitForAnswer(started);
    ASSERT_NE(musicHeardDelayUs(), musicNotHeard) << "no answer";
    EXPECT_GE(waited, serverListingWait) << "given up on before its wait";
    const std::chrono::microseconds heard(musicHeardDelayUs());
    // Giving up takes the whole wait; the mixing's delay is a few buffers, far less. (The moment the answer
    // is noticed after giving up is no bound: a slow run notices it sooner than a buffer's time.)
    EXPECT_LT(heard, serverListingWait) << "the mixing's delay, not the time of giving up";
    ASSERT_NE(musicHeardAsMixedBecause(), nullptr);
    EXPECT_STREQ(musicHeardAsMixedBecause(), "the sound server did not list the show's stream");
    const int asked = serverAsked;
    std::this_thread::sleep_for(askingPause);
    EXPECT_EQ(serverAsked, asked) << "the server is still asked";
}

// Through a server that takes each pass in pieces as it plays (PulseAudio), the watcher asks just after a
// pass has been mixed, when every earlier pass has been handed over and none of the latest: asked at any
// other moment, its count of the latest pass would run ahead of the pieces by half a piece on average, and
// the picture lead the music by as much. Each pass is stamped by an effect the mixer runs on it.
std::atomic<long long> lastPassUs{0};
std::mutex phasesLock;
std::vector<long long> askPhasesUs;  // for each question, how long after the latest pass it came

long long steadyNowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}
void stampPass(int, void*, int, void*) { lastPassUs = steadyNowUs(); }
std::atomic<long long> lastAskUs{0}, askGapUs{0};  // the latest question, and its gap from the one before
long long askAfterPass() {
    const long long now = steadyNowUs();
    askGapUs = now - lastAskUs;
    lastAskUs = now;
    const std::lock_guard<std::mutex> hold(phasesLock);
    askPhasesUs.push_back(now - lastPassUs);
    return 40000;
}

TEST_F(SoundLayer, AServerTakingPassesInPiecesIsAskedJustAfterAPass) {
    const auto asking = std::chrono::milliseconds(2000);  // eight answers of three questions each
    const long long latestPhaseUs = 3000;  // a quarter of PulseAudio's 11.6 ms pieces
    const auto oneFrame = std::chrono::microseconds(16667);  // at 60 Hz
    askPhasesUs.clear();
    standInForSoundServer(askAfterPass);
    ASSERT_EQ(openSoundOutput(), "");
    ASSERT_NE(Mix_RegisterEffect(MIX_CHANNEL_POST, stampPass, nullptr, nullptr), 0) << Mix_GetError();
    ASSERT_EQ(loadMusic(longPieceFile.c_str()), "");
    ASSERT_EQ(startMusic(), "");
    ASSERT_GE(waitForAnswer(Clock::now()), Clock::duration(0));
    ASSERT_NE(musicHeardDelayUs(), musicNotHeard) << "no answer";
    std::size_t firstAnswer = 0;
    {
        const std::lock_guard<std::mutex> hold(phasesLock);
        firstAnswer = askPhasesUs.size();  // asked at once, whenever the pass was
    }
    std::this_thread::sleep_for(asking);
    std::vector<long long> phases;
    {
        const std::lock_guard<std::mutex> hold(phasesLock);
        phases.assign(askPhasesUs.begin() + long(firstAnswer), askPhasesUs.end());
    }
    ASSERT_GE(phases.size(), 12u) << "the watcher asked too seldom";
    std::sort(phases.begin(), phases.end());
    EXPECT_LE(phases[phases.size() / 2], latestPhaseUs)
        << "median time from a pass to the question, of " << phases.size() << " (latest " << phases.back() << " us)";
    // Stopping does not wait out the watcher's wait for a pass: the show stops its music before its window
    // leaves the screen. Stopped just after the first question of an answer (the one after the watcher's
    // pause), while the watcher waits for the pass before the next.
    const long long pauseUs = 150000;  // between answers 250 ms, between an answer's questions a pass
    long long seen = lastAskUs;
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < giveUp && (lastAskUs == seen || askGapUs < pauseUs)) {
        seen = lastAskUs;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_LT(Clock::now(), giveUp) << "no answer's first question came";
    const Clock::time_point stopping = Clock::now();
    stopMusic();
    EXPECT_LE(Clock::now() - stopping, oneFrame) << "stopping the music waited for the watcher";
    Mix_UnregisterEffect(MIX_CHANNEL_POST, stampPass);
}

// A piece shorter than the show: once it has ended, the heard delay stays as it was and the server is
// asked no more (its account of a stream that no longer gets music would read as the music falling behind).
TEST_F(SoundLayer, TheHeardDelayStaysOnceTheMusicHasEnded) {
    serverAsked = 0;
    serverAnswerUs = 80000;  // µs: a server's latency
    standInForSoundServer(askStandIn);
    const size_t startFrame = start(pieceFile);
    ASSERT_GE(waitForAnswer(Clock::now()), Clock::duration(0));
    EXPECT_EQ(musicHeardAsMixedBecause(), nullptr) << "the server is followed";
    listenFrom(startFrame);  // a second of output: the piece has ended
    const long long heard = musicHeardDelayUs();
    const int asked = serverAsked;
    std::this_thread::sleep_for(askingPause);
    EXPECT_EQ(musicHeardDelayUs(), heard) << "moved after the music ended";
    EXPECT_EQ(serverAsked, asked) << "the server is still asked";
}

// A relay between the show and a sound server's socket that holds back the server's first answer on each
// connection by lateMs: a server slow to answer on a loaded machine.
struct LateRelay {
    std::string path;
    int listener = -1;
    std::atomic<bool> stop{false};
    std::thread acceptor;
    std::vector<std::thread> relays;
};
const auto lateAnswer = std::chrono::milliseconds(200);

int connectTo(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const char* bytes, ssize_t size) {
    while (size > 0) {
        const ssize_t written = send(fd, bytes, size_t(size), MSG_NOSIGNAL);  // a closed end is no signal
        if (written <= 0) return false;
        bytes += written;
        size -= written;
    }
    return true;
}

void relayConnection(LateRelay& relay, int client, std::string serverPath) {
    const int server = connectTo(serverPath);
    bool open = server >= 0, answered = false;
    pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char bytes[65536];
    while (open && !relay.stop && poll(ends, 2, 100) >= 0) {
        for (int from = 0; from < 2 && open; ++from) {
            if (!(ends[from].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t size = read(ends[from].fd, bytes, sizeof bytes);
            if (from == 1 && !answered && size > 0) {
                std::this_thread::sleep_for(lateAnswer);
                answered = true;
            }
            open = size > 0 && writeAll(ends[1 - from].fd, bytes, size);
        }
    }
    close(client);
    if (server >= 0) close(server);
}

void startLateRelay(LateRelay& relay, const std::string& serverPath) {
    relay.path = scratchPath("late-server");
    relay.listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, relay.path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(relay.listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(relay.listener, 8), 0);
    relay.acceptor = std::thread([&relay, serverPath] {
        pollfd waiting = {relay.listener, POLLIN, 0};
        while (!relay.stop) {
            if (poll(&waiting, 1, 100) <= 0) continue;
            const int client = accept(relay.listener, nullptr, nullptr);
            if (client >= 0) relay.relays.emplace_back(relayConnection, std::ref(relay), client, serverPath);
        }
    });
}

void stopLateRelay(LateRelay& relay) {
    relay.stop = true;
    if (relay.acceptor.joinable()) relay.acceptor.join();
    for (std::thread& thread : relay.relays) thread.join();
    if (relay.listener >= 0) close(relay.listener);
    std::remove(relay.path.c_str());
}

// A private PulseAudio server, started with tools/sound_server.sh, whose variables this process takes;
// stopped when it goes. folder is empty when it could not start.
struct PrivateServer {
    std::string folder;
    PrivateServer() {
        const std::string command = std::string("bash ") + QUILLMOOR_SOURCE_DIR + "/tools/sound_server.sh pulseaudio";
        std::FILE* out = popen(command.c_str(), "r");
        if (!out) return;
        char line[1024];
        while (std::fgets(line, sizeof line, out)) {
            std::string text(line);
            if (text.rfind("export ", 0) != 0) continue;
            text = text.substr(7, text.find_last_not_of('\n') - 6);
            const size_t equals = text.find('=');
            setenv(text.substr(0, equals).c_str(), text.substr(equals + 1).c_str(), 1);
            if (text.rfind("QUILLMOOR_SOUND_DIR=", 0) == 0) folder = text.substr(equals + 1);
        }
        if (pclose(out) != 0) folder.clear();
    }
    ~PrivateServer() {
        if (folder.empty()) return;
        const std::string command = std::string("bash ") + QUILLMOOR_SOURCE_DIR + "/tools/sound_server.sh stop " + folder;
        EXPECT_EQ(std::system(command.c_str()), 0) << "the private server did not stop";
    }
};

// Through a private PulseAudio server that answers the first question of each connection 200 ms late
// (the layer's own connection and SDL's): the layer still reaches the server and follows it.
TEST_F(SoundLayer, FollowsAServerThatAnswersLate) {
    if (std::system("command -v pulseaudio >/dev/null") != 0) GTEST_SKIP() << "no pulseaudio (tools/setup.sh installs it)";
    const PrivateServer server;
    ASSERT_NE(server.folder, "") << "the private sound server did not start";
    LateRelay relay;
    startLateRelay(relay, server.folder + "/pulse/native");
    setenv("PULSE_SERVER", ("unix:" + relay.path).c_str(), 1);
    // The relay carries bytes only, not the memory that clients of one machine share with the server.
    const std::string clientConfig = scratchPath("client.conf");
    std::ofstream(clientConfig) << "enable-shm = no\nenable-memfd = no\n";
    setenv("PULSE_CLIENTCONFIG", clientConfig.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);

    const Clock::time_point opening = Clock::now();
    EXPECT_EQ(openSoundOutput(), "");
    EXPECT_GE(Clock::now() - opening, lateAnswer) << "the relay did not hold the answer back";
    EXPECT_EQ(loadMusic(pieceFile.c_str()), "");
    EXPECT_EQ(startMusic(), "");
    waitForAnswer(Clock::now());
    EXPECT_NE(musicHeardDelayUs(), musicNotHeard) << "no answer";
    EXPECT_EQ(musicHeardAsMixedBecause(), nullptr) << "said: " << musicHeardAsMixedBecause();

    closeSoundOutput();
    stopLateRelay(relay);
    std::remove(clientConfig.c_str());
}

}  // namespace
