// Compares the sound the show wrote through SDL's disk driver with the music file decoded on its own:
// where in the recording the music starts, how closely each stretch of it follows the file, how loud it is.
#pragma once

#include <string>
#include <vector>

struct AudioWindow {
    double startSeconds = 0;   // in the music, from its first sample
    double correlation = 0;    // Pearson correlation of the samples, -1 to 1
    double levelDb = 0;        // loudness of the recording over the window, dB below full scale
};

struct AudioMatch {
    bool found = false;            // the music's envelope was found in the first seconds of the recording
    double recordingSeconds = 0;   // length of the whole recording
    double musicStartSeconds = 0;  // position of the music's first sample in the recording
    double gain = 0;               // loudness of the recording over that of the decoded file
    std::vector<AudioWindow> windows;
};

// Both files hold or decode to signed 16-bit little-endian stereo at 44.1 kHz. Throws on unreadable input.
AudioMatch matchRecording(const std::string& recordingPath, const std::string& musicPath);

// A recording and the music, decoded once, for placing moments of the music in the recording one by one:
// a recording through a sound server can have gaps where the stream ran dry, each of which moves all
// that follows it.
struct SoundPair {
    std::vector<float> recording;  // mono samples at 44.1 kHz
    std::vector<float> music;
};
SoundPair loadSounds(const std::string& recordingPath, const std::string& musicPath);

// Where the music's first sample lies in the recording (seconds), from where each starts to sound: the show
// plays nothing before its music. -1 if the recording does not open with silence (it began too late).
double placeMusicStart(const SoundPair& sounds);
// Where the music's moment at musicSeconds lies in the recording (seconds from its start), found by
// matching the second of music around it within searchSeconds of guessSeconds; -1 where nothing matches.
double placeInRecording(const SoundPair& sounds, double musicSeconds, double guessSeconds, double searchSeconds);

// Where the recording last sounds (seconds from its start, to the end of its last sample louder than
// silentLevel, of full scale 32768); -1 where it never does.
double lastSoundSeconds(const std::string& recordingPath, float silentLevel);

// Where the recording starts to sound after at least quietSeconds below silentLevel (seconds from its
// start, each the first sample above it).
std::vector<double> soundOnsets(const std::string& recordingPath, float silentLevel, double quietSeconds);
