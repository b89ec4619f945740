// The sound layer backed by SDL2_mixer: the mixer decodes and plays on SDL's audio thread; each mixing
// pass is counted, to reckon when the music is heard.
#include "sound/sound_engine.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sound/heard_delay.h"
#include "sound/server_latency.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// What the mixer has done with the music, written on SDL's audio thread after each mixing pass.
struct MixedMusic {
    Clock::time_point playCalled;             // when play2D started the music (main thread, before it plays)
    std::atomic<bool> requested{false};       // play2D has started a piece
    std::atomic<bool> passMixed{false};       // a pass with the music has been mixed
    std::mutex lock;                          // over the four below, which change together
    Clock::time_point firstPassEnd;
    Clock::time_point lastPassEnd;
    std::uint64_t framesBeforeLastPass = 0;   // sample frames of the music mixed before the latest pass
    std::uint64_t lastPassFrames = 0;
    int bytesPerFrame = 4;
    int rate = 44100;                         // Hz
};
MixedMusic mixed;

// After every mixing pass, before SDL hands it to the output.
void countMixedMusic(void*, Uint8*, int bytes) {
    if (!mixed.requested.load() || !Mix_PlayingMusic() || Mix_PausedMusic()) return;
    const Clock::time_point now = Clock::now();
    {
        const std::lock_guard<std::mutex> hold(mixed.lock);
        if (!mixed.passMixed.load()) mixed.firstPassEnd = now;
        mixed.framesBeforeLastPass += mixed.lastPassFrames;
        mixed.lastPassFrames = std::uint64_t(bytes / mixed.bytesPerFrame);
        mixed.lastPassEnd = now;
    }
    mixed.passMixed = true;
}

void watchMixing() {
    int rate = 0, channels = 0;
    Uint16 format = 0;
    if (Mix_QuerySpec(&rate, &format, &channels)) {
        mixed.rate = rate;
        mixed.bytesPerFrame = int(SDL_AUDIO_BITSIZE(format) / 8) * channels;
    }
    Mix_SetPostMix(countMixedMusic, nullptr);
}

std::chrono::microseconds framesTime(std::uint64_t frames) {
    return std::chrono::microseconds(frames * 1000000 / std::uint64_t(mixed.rate));
}

// When the music's first sample is heard as far as the mixer can tell: when it was mixed. Without a
// server nothing tells when a listener hears it; SDL's disk and dummy drivers pace themselves by sleeping
// and fall behind the clock on a loaded machine, which no listener would hear.
Clock::time_point heardStartAtMixer() {
    const std::lock_guard<std::mutex> hold(mixed.lock);
    return mixed.firstPassEnd;
}

// When the music's first sample is heard, from one answer of the sound server: the music handed over
// so far, less what the server still holds and its sink's latency, has been heard by now. SDL hands a
// mixed pass over as the server asks for more, that is as fast as the server plays, so the latest pass
// counts by the time passed since it was mixed. Returns false when the server cannot tell.
bool heardStartFromServer(Clock::time_point* heardStart) {
    const Clock::time_point asked = Clock::now();
    const long long latencyUs = streamLatencyUs();
    if (latencyUs < 0) return false;
    const Clock::time_point answered = Clock::now();
    const Clock::time_point middle = asked + (answered - asked) / 2;  // about when the server looked
    const std::lock_guard<std::mutex> hold(mixed.lock);
    const std::chrono::microseconds sincePass =
        std::max(std::chrono::microseconds(0), std::chrono::duration_cast<std::chrono::microseconds>(middle - mixed.lastPassEnd));
    const std::uint64_t playedSincePass = std::uint64_t(sincePass.count()) * std::uint64_t(mixed.rate) / 1000000;
    const std::uint64_t handedOver = mixed.framesBeforeLastPass + std::min(mixed.lastPassFrames, playedSincePass);
    // PipeWire's PulseAudio service (0.3) answers 0 for every stream. Its stream holds what SDL asked
    // for, one mixing pass, and that is taken instead.
    const std::chrono::microseconds latency =
        latencyUs > 0 ? std::chrono::microseconds(latencyUs) : framesTime(mixed.lastPassFrames);
    *heardStart = middle - framesTime(handedOver) + latency;
    return true;
}

}  // namespace

int musicHeardDelayMs() {
    if (!mixed.requested.load() || !mixed.passMixed.load()) return -1;
    // The middle of three answers, against a pass handed over faster or slower than the server plays.
    const int asks = 3;
    std::vector<Clock::time_point> heard;
    for (int i = 0; i < asks; ++i) {
        Clock::time_point at;
        if (heardStartFromServer(&at)) heard.push_back(at);
    }
    Clock::time_point heardAt = heardStartAtMixer();
    if (!heard.empty()) {
        std::sort(heard.begin(), heard.end());
        heardAt = std::max(heardAt, heard[heard.size() / 2]);  // never before it was mixed
    }
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(heardAt - mixed.playCalled).count());
}

namespace irrklang {

namespace {
const int outputRate = 44100;      // Hz
const int outputChannels = 2;      // stereo
const int outputChunkSize = 2048;  // sample frames per mixing pass: about 46 ms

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

ISoundEngine* createIrrKlangDevice(E_SOUND_OUTPUT_DRIVER, int, const char* deviceID, const char* versionString) {
    if (!versionString || std::strcmp(versionString, IRR_KLANG_VERSION) != 0) return nullptr;
    silenceAlsaDiagnostics();
    // Otherwise SDL would take SIGINT and SIGTERM for itself and turn them into quit events that
    // nobody reads; the program decides what its signals do.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    Mix_Init(MIX_INIT_MP3);
    const int opened = deviceID
        ? Mix_OpenAudioDevice(outputRate, MIX_DEFAULT_FORMAT, outputChannels, outputChunkSize, deviceID,
                              SDL_AUDIO_ALLOW_ANY_CHANGE)
        : Mix_OpenAudio(outputRate, MIX_DEFAULT_FORMAT, outputChannels, outputChunkSize);
    if (opened != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    watchMixing();
    connectToSoundServer();
    static ISoundEngine engine;
    return &engine;
}

ISound* ISoundEngine::play2D(const char* soundFileName, bool playLooped, bool startPaused, bool, E_STREAM_MODE,
                             bool) {
    Mix_Music* next = Mix_LoadMUS(soundFileName);
    if (!next) return nullptr;
    // Only one piece plays at a time: starting another replaces the one before.
    mixed.requested = false;
    Mix_HaltMusic();
    if (music) Mix_FreeMusic(music);
    music = next;
    mixed.passMixed = false;
    {
        const std::lock_guard<std::mutex> hold(mixed.lock);
        mixed.framesBeforeLastPass = mixed.lastPassFrames = 0;
    }
    mixed.playCalled = Clock::now();
    mixed.requested = true;
    if (Mix_PlayMusic(music, playLooped ? -1 : 1) != 0) return nullptr;
    if (startPaused) Mix_PauseMusic();
    return nullptr;
}

}  // namespace irrklang
