// The sound layer backed by SDL2_mixer: the mixer decodes and plays on SDL's audio thread, each mixing
// pass is counted, and a watcher thread of our own reckons from them (and from the sound server, where
// there is one) when the music is heard, so that nobody who draws frames waits on the server.
#include "sound/music.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "sound/music_check.h"
#include "sound/server_latency.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

const int outputRate = 44100;      // Hz
const int outputChannels = 2;      // stereo
const int outputChunkSize = 2048;  // sample frames per mixing pass: about 46 ms
// How often the watcher asks: until the first answer every few ms, so that the show's first frame waits
// no longer than it must; then four times a second, to follow an output that falls behind or keeps a
// pace of its own.
const std::chrono::milliseconds firstAnswerPoll(2);
const std::chrono::milliseconds answerInterval(250);
// A server that has not listed the show's stream this long after the music's first mixing pass will not:
// the stream is its client's from the output's opening on, and a loaded machine answers within a few
// hundred ms. The show's clock stands at zero meanwhile, and then jumps once to the music as mixed.
const std::chrono::milliseconds serverListingWait(1000);
// Answers through a server spread by up to about 15 ms either way (7 ms standard deviation through a
// PulseAudio null sink on a quiet machine; the median of five still wandered 20 ms over a show). The
// median of the latest fifteen, 3.75 s of answers, keeps that spread off the show clock and still
// follows a real change (an underrun that delays the music for good) within 2 s. The mixing's own
// answers are stamped by the audio thread and scatter by its wake-ups alone: each is taken as it comes,
// since a median would trail an output that keeps a pace of its own (SDL's disk driver under Wine plays
// 1.2 % slow, and the median's 1.9 s would put every beat 23 ms behind the picture).
const std::size_t answersKept = 15;
const int serverAsks = 3;  // round trips per answer, against a pass handed over faster or slower than played
// Each round trip waits at most this long for a mixing pass to end (two passes): an output that stalls is
// asked anyway.
const std::chrono::milliseconds passWait(100);

// What the mixer has done with the music, written on SDL's audio thread after each mixing pass.
struct MixedMusic {
    Clock::time_point started;                // when startMusic started the music
    std::atomic<bool> requested{false};       // startMusic has started a piece
    std::atomic<bool> passMixed{false};       // a pass with the music has been mixed
    std::atomic<bool> ended{false};           // a pass has been mixed after the music's end
    std::condition_variable passEnded;        // told after each pass, and when the music is stopped
    // Over the four below, which change together; held too while `requested` is cleared, so that a waiter
    // on passEnded cannot miss the stop.
    std::mutex lock;
    Clock::time_point firstPassEnd;
    Clock::time_point lastPassEnd;
    std::uint64_t framesBeforeLastPass = 0;   // sample frames of the music mixed before the latest pass
    std::uint64_t lastPassFrames = 0;
    int bytesPerFrame = 4;
    int rate = outputRate;                    // Hz, as the output was opened
};

// The thread that follows when the music is heard, and its latest answer.
struct Watcher {
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    std::atomic<long long> heardDelayUs{musicNotHeard};
};

// The whole sound layer: one instance.
struct Sound {
    bool open = false;
    SoundServer server = SoundServer::none;  // whether a server plays the output, and our connection to it
    long long (*askServerLatencyUs)() = nullptr;  // a stand-in for the server (tests); null: the real one
    std::atomic<const char*> heardAsMixedBecause{nullptr};  // why the server is not followed, when it is not
    bool passesTakenAsMixed = false;  // the output takes each pass as it is mixed, with no buffer to fill
    Mix_Music* music = nullptr;
    MixedMusic mixed;
    Watcher watcher;
};
Sound sound;

// After every mixing pass, before SDL hands it to the output.
void countMixedMusic(void*, Uint8*, int bytes) {
    MixedMusic& mixed = sound.mixed;
    if (!mixed.requested.load()) return;
    if (!Mix_PlayingMusic()) {
        if (mixed.passMixed.load()) mixed.ended = true;
        return;
    }
    const Clock::time_point now = Clock::now();
    {
        const std::lock_guard<std::mutex> hold(mixed.lock);
        if (!mixed.passMixed.load()) mixed.firstPassEnd = now;
        mixed.framesBeforeLastPass += mixed.lastPassFrames;
        mixed.lastPassFrames = std::uint64_t(bytes / mixed.bytesPerFrame);
        mixed.lastPassEnd = now;
    }
    mixed.passMixed = true;
    mixed.passEnded.notify_all();
}

void watchMixing() {
    int rate = 0, channels = 0;
    Uint16 format = 0;
    if (Mix_QuerySpec(&rate, &format, &channels)) {
        sound.mixed.rate = rate;
        sound.mixed.bytesPerFrame = int(SDL_AUDIO_BITSIZE(format) / 8) * channels;
    }
    Mix_SetPostMix(countMixedMusic, nullptr);
}

std::chrono::microseconds framesTime(std::uint64_t frames) {
    return std::chrono::microseconds(frames * 1000000 / std::uint64_t(sound.mixed.rate));
}

// When the music's first sample is heard, from one answer of the sound server: the music handed over
// so far, less what the server still holds and its sink's latency, has been heard by now. SDL hands a
// mixed pass over as the server asks for more, that is as fast as the server plays, so the latest pass
// counts by the time passed since it was mixed. Returns false when the server cannot tell.
bool heardStartFromServer(Clock::time_point* heardStart) {
    MixedMusic& mixed = sound.mixed;
    const Clock::time_point asked = Clock::now();
    const long long latencyUs = sound.askServerLatencyUs ? sound.askServerLatencyUs() : streamLatencyUs();
    if (latencyUs < 0) return false;
    const Clock::time_point answered = Clock::now();
    const Clock::time_point middle = asked + (answered - asked) / 2;  // about when the server looked
    const std::lock_guard<std::mutex> hold(mixed.lock);
    const auto sincePass = std::max(std::chrono::microseconds(0),
                                    std::chrono::duration_cast<std::chrono::microseconds>(middle - mixed.lastPassEnd));
    const std::uint64_t playedSincePass = std::uint64_t(sincePass.count()) * std::uint64_t(mixed.rate) / 1000000;
    const std::uint64_t handedOver = mixed.framesBeforeLastPass + std::min(mixed.lastPassFrames, playedSincePass);
    // PipeWire's PulseAudio service (0.3) answers 0 for every stream. Its stream holds what SDL asked
    // for, one mixing pass, and that is taken instead.
    const std::chrono::microseconds latency =
        latencyUs > 0 ? std::chrono::microseconds(latencyUs) : framesTime(mixed.lastPassFrames);
    *heardStart = middle - framesTime(handedOver) + latency;
    return true;
}

// Waits for the next mixing pass to end, for the music to be stopped, or for passWait. Where SDL hands a
// mixed pass over in the pieces the server asks for as it plays (a quarter of a pass apiece through
// PulseAudio), it mixes the next pass as soon as the last piece is handed over. Just after a pass is mixed, then, every earlier pass has been
// handed over and hardly any of the new one, as heardStartFromServer counts; asked at any other moment,
// its count would run ahead of the pieces by half a piece on average (5.8 ms through PulseAudio), and the
// picture would lead the music by as much.
void waitForNextPass() {
    MixedMusic& mixed = sound.mixed;
    std::unique_lock<std::mutex> hold(mixed.lock);
    const Clock::time_point last = mixed.lastPassEnd;
    mixed.passEnded.wait_for(hold, passWait, [&] { return mixed.lastPassEnd != last || !mixed.requested.load(); });
}

// When the music's first pass was mixed: the server's second to list the stream counts from it.
Clock::time_point firstPassEnd() {
    const std::lock_guard<std::mutex> hold(sound.mixed.lock);
    return sound.mixed.firstPassEnd;
}

// Whether the heard delay follows a sound server's answers.
bool followingServer() { return sound.server == SoundServer::connected && !sound.heardAsMixedBecause.load(); }

// When the music's first sample is heard as it is mixed: the latest pass was just handed over, and the
// music before it has played since the music's start at the output's own pace, which is not the steady
// clock's (SDL's disk driver writes a 46.4 ms pass every 46 ms plus its own work; a sound card's crystal
// is off by its own small fraction). The first pass alone would let that difference grow over a show.
// An output that takes each pass as it is mixed (SDL's disk and dummy drivers) is followed both ways: when
// it takes the music faster than the steady clock runs, this lies before the music's start, as far as the
// music has run ahead (held at the start, the picture fell 55 ms behind the disk driver's file over a
// show). Any other output is held at the start: it takes its first passes faster than they play, to fill
// its buffer, which would put the start that much early for good (ALSA's two passes: 46 ms).
Clock::time_point heardStartAsMixed() {
    MixedMusic& mixed = sound.mixed;
    const std::lock_guard<std::mutex> hold(mixed.lock);
    const Clock::time_point paced = mixed.lastPassEnd - framesTime(mixed.framesBeforeLastPass);
    return sound.passesTakenAsMixed ? paced : std::max(mixed.started, paced);
}

// One answer: the middle of a few server answers, never before the music's first pass was mixed; the
// mixing alone, pass by pass, where no server is followed. Through a server the server's account is
// followed, and the first pass is its only floor: under Wine the WASAPI driver takes the passes at a pace
// of its own that is not the music as heard. musicNotHeard before the first pass, and while a followed
// server does not answer (it may not list the stream yet, and the music as mixed would be taken for the
// music as heard) until it is given up on. The first answer is asked for at once, since the show's first
// frame waits for it; later ones just after a pass, where the server takes passes in pieces.
long long askHeardDelayUs(bool first) {
    MixedMusic& mixed = sound.mixed;
    if (!mixed.passMixed.load()) return musicNotHeard;
    const bool following = followingServer();
    Clock::time_point heardAt = following ? firstPassEnd() : heardStartAsMixed();
    if (following) {
        std::vector<Clock::time_point> heard;
        for (int i = 0; i < serverAsks; ++i) {
            if (!first && serverTakesPassesInPieces()) waitForNextPass();
            Clock::time_point at;
            if (heardStartFromServer(&at)) heard.push_back(at);
        }
        if (!heard.empty()) {
            std::sort(heard.begin(), heard.end());
            heardAt = std::max(heardAt, heard[heard.size() / 2]);
        } else if (Clock::now() - firstPassEnd() < serverListingWait) {
            return musicNotHeard;
        } else {
            sound.heardAsMixedBecause = "the sound server did not list the show's stream";
        }
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(heardAt - mixed.started).count();
}

long long median(std::vector<long long> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Asks until the answer can change no more: once the music has ended, the mixer hands over no more of it
// and the server's account would take the end for the music falling behind, so the last answer stands.
void watchHeardDelay() {
    Watcher& watcher = sound.watcher;
    std::vector<long long> answers;
    std::unique_lock<std::mutex> lock(watcher.lock);
    while (!watcher.stop) {
        lock.unlock();
        const bool ended = sound.mixed.ended.load() && !answers.empty();
        const long long answer = ended ? musicNotHeard : askHeardDelayUs(answers.empty());
        if (answer != musicNotHeard) {
            answers.push_back(answer);
            if (answers.size() > answersKept) answers.erase(answers.begin());
            watcher.heardDelayUs = followingServer() ? median(answers) : answer;
        }
        lock.lock();
        if (ended)
            watcher.wake.wait(lock, [&] { return watcher.stop; });
        else
            watcher.wake.wait_for(lock, answers.empty() ? firstAnswerPoll : answerInterval, [&] { return watcher.stop; });
    }
}

void stopWatcher() {
    Watcher& watcher = sound.watcher;
    if (!watcher.thread.joinable()) return;
    {
        const std::lock_guard<std::mutex> hold(watcher.lock);
        watcher.stop = true;
    }
    watcher.wake.notify_all();
    watcher.thread.join();
    watcher.stop = false;
}

// Stops what plays and forgets what was mixed of it. The music first: the watcher may be waiting on the
// sound server's answer.
void haltMusic() {
    {
        const std::lock_guard<std::mutex> hold(sound.mixed.lock);
        sound.mixed.requested = false;
    }
    sound.mixed.passEnded.notify_all();
    Mix_HaltMusic();
    stopWatcher();
    sound.mixed.passMixed = false;
    sound.mixed.ended = false;
    {
        const std::lock_guard<std::mutex> hold(sound.mixed.lock);
        sound.mixed.framesBeforeLastPass = sound.mixed.lastPassFrames = 0;
    }
    sound.watcher.heardDelayUs = musicNotHeard;
}

bool isMp3(const char* file) {
    const std::size_t length = std::strlen(file);
    return length >= 4 && SDL_strcasecmp(file + length - 4, ".mp3") == 0;
}

#ifndef _WIN32
void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// When SDL probes ALSA on a machine without a sound card, ALSA prints a screenful of diagnostics.
// The caller reports a missing output in its own words, so ALSA's are silenced. ALSA is loaded
// here only if it is installed; SDL then shares this same instance.
void silenceAlsaDiagnostics() {
    using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) return;
    auto setHandler = reinterpret_cast<int (*)(ErrorHandler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler) setHandler(ignoreAlsaMessage);
}
#else
// Windows has no ALSA, and its own audio drivers print nothing.
void silenceAlsaDiagnostics() {}
#endif

}  // namespace

void startSoundLibrary() {
    // Otherwise SDL would take SIGINT and SIGTERM for itself and turn them into quit events that
    // nobody reads; the program decides what its signals do.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_Init(0);  // no subsystem: the core alone, the message bus's search among it
}

std::string openSoundOutput() {
    if (sound.open) return "";
    silenceAlsaDiagnostics();
    startSoundLibrary();  // at once if the program started it already; here for one that did not
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return std::string("no sound output could be opened (") + SDL_GetError() + ")";
    Mix_Init(MIX_INIT_MP3);
    if (Mix_OpenAudio(outputRate, MIX_DEFAULT_FORMAT, outputChannels, outputChunkSize) != 0) {
        const std::string why = std::string("no sound output could be opened (") + Mix_GetError() + ")";
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return why;
    }
    watchMixing();
    const char* driver = SDL_GetCurrentAudioDriver();
    sound.passesTakenAsMixed = driver && (std::strcmp(driver, "disk") == 0 || std::strcmp(driver, "dummy") == 0);
    sound.server = sound.askServerLatencyUs ? SoundServer::connected : connectToSoundServer();
    sound.heardAsMixedBecause =
        sound.server == SoundServer::unreachable ? "the sound server could not be reached" : nullptr;
    sound.open = true;
    return "";
}

std::string loadMusic(const char* file) {
    if (!sound.open) return std::string("cannot play ") + file + ": no sound output is open";
    // The file is tried first, so that a missing one is told as such and not as a decoder's complaint.
    std::FILE* probe = std::fopen(file, "rb");
    if (!probe) return std::string("cannot read ") + file + ": " + std::strerror(errno);
    std::fclose(probe);
    if (const std::string damage = isMp3(file) ? checkMusicFile(file) : ""; !damage.empty())
        return std::string("cannot play ") + file + ": " + damage;
    Mix_Music* next = Mix_LoadMUS(file);
    if (!next) return std::string("cannot play ") + file + ": it is not music that can be decoded (" + Mix_GetError() + ")";
    haltMusic();
    if (sound.music) Mix_FreeMusic(sound.music);
    sound.music = next;
    return "";
}

std::string startMusic() {
    if (!sound.music) return "no music is loaded";
    haltMusic();
    sound.mixed.started = Clock::now();
    sound.mixed.requested = true;
    if (Mix_PlayMusic(sound.music, 1) != 0) {
        sound.mixed.requested = false;
        return std::string("the music could not be started (") + Mix_GetError() + ")";
    }
    sound.watcher.thread = std::thread(watchHeardDelay);
    return "";
}

long long musicStartedUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(sound.mixed.started.time_since_epoch()).count();
}

long long musicHeardDelayUs() { return sound.watcher.heardDelayUs.load(); }

const char* musicHeardAsMixedBecause() { return sound.heardAsMixedBecause.load(); }

void standInForSoundServer(long long (*askLatencyUs)()) { sound.askServerLatencyUs = askLatencyUs; }

void stopMusic() {
    if (sound.open) haltMusic();
}

void closeSoundOutput() {
    if (!sound.open) return;
    haltMusic();
    if (sound.music) Mix_FreeMusic(sound.music);
    sound.music = nullptr;
    disconnectFromSoundServer();
    Mix_SetPostMix(nullptr, nullptr);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sound.open = false;
}
