// Our small sound layer: the two calls the show makes to start its music, played through SDL2_mixer
// on SDL's own audio thread.
#pragma once

struct _Mix_Music;

namespace irrklang {

enum E_SOUND_OUTPUT_DRIVER { ESOD_AUTO_DETECT = 0 };
enum E_STREAM_MODE { ESM_AUTO_DETECT = 0 };

// The default option set, which includes playback on a thread of its own.
const int ESEO_DEFAULT_OPTIONS = 61;

// The version of the interface the caller was written against; a device is made only for it.
const char* const IRR_KLANG_VERSION = "1.3.0";

// A playing sound; handles are never handed out, as tracking is not offered.
class ISound;

class ISoundEngine {
public:
    // Starts the file at once. It plays on by itself until its end (or forever when looped).
    // Returns null: sounds are never tracked, so there is no handle to give.
    ISound* play2D(const char* soundFileName, bool playLooped = false, bool startPaused = false,
                   bool track = false, E_STREAM_MODE streamMode = ESM_AUTO_DETECT,
                   bool enableSoundEffects = false);

    // The piece most recently started, kept loaded while it plays.
    _Mix_Music* music = nullptr;
};

// Opens the default audio output. Returns null when there is no audio output to open or when
// the caller asks for another interface version. The mixer is one per process, and so is the
// engine: every successful call returns the same one, which lives until the process ends.
ISoundEngine* createIrrKlangDevice(E_SOUND_OUTPUT_DRIVER driver = ESOD_AUTO_DETECT,
                                   int options = ESEO_DEFAULT_OPTIONS, const char* deviceID = nullptr,
                                   const char* versionString = IRR_KLANG_VERSION);

}  // namespace irrklang
