// The sound layer backed by SDL2_mixer: the mixer decodes and plays on SDL's audio thread.
#include "sound/sound_engine.h"

#include <SDL.h>
#include <SDL_mixer.h>

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <cstring>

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
    static ISoundEngine engine;
    return &engine;
}

ISound* ISoundEngine::play2D(const char* soundFileName, bool playLooped, bool startPaused, bool, E_STREAM_MODE,
                             bool) {
    Mix_Music* next = Mix_LoadMUS(soundFileName);
    if (!next) return nullptr;
    // Only one piece plays at a time: starting another replaces the one before.
    Mix_HaltMusic();
    if (music) Mix_FreeMusic(music);
    music = next;
    if (Mix_PlayMusic(music, playLooped ? -1 : 1) != 0) return nullptr;
    if (startPaused) Mix_PauseMusic();
    return nullptr;
}

}  // namespace irrklang
