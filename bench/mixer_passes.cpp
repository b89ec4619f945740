// Plays the music through the show's sound layer for a while and, twice a second, prints when the layer
// reckons the music's start is heard (bench/mixer.sh runs it with the probe preloaded, which times each
// mixing pass and sets the mixer's buffer). Through a sound server an underrun delays everything after
// it, so the heard start moving later is the silence that underruns put into the music.
// Usage: bench_mixer_passes MUSIC SECONDS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <string>

#include "sound/music.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_mixer_passes MUSIC SECONDS\n");
        return 2;
    }
    const int askEveryMs = 500;
    const int seconds = std::atoi(argv[2]);
    std::string why = openSoundOutput();
    if (why.empty()) why = loadMusic(argv[1]);
    if (why.empty()) why = startMusic();
    if (!why.empty()) {
        std::fprintf(stderr, "bench_mixer_passes: %s\n", why.c_str());
        return 1;
    }
    for (int t = askEveryMs; t <= seconds * 1000; t += askEveryMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(askEveryMs));
        const long long heardUs = musicHeardDelayUs();
        if (heardUs == musicNotHeard)
            std::printf("heard_delay %d none\n", t);
        else
            std::printf("heard_delay %d %lld\n", t, heardUs / 1000);
    }
    closeSoundOutput();
    return 0;
}
