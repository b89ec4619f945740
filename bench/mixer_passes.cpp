// Plays the music through the show's sound layer for a while and, twice a second, prints when the layer
// reckons the music's start is heard (bench/mixer.sh runs it with the probe preloaded, which times each
// mixing pass and sets the mixer's buffer). Through a sound server an underrun delays everything after
// it, so the heard start moving later is the silence that underruns put into the music.
// Usage: bench_mixer_passes MUSIC SECONDS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "sound/heard_delay.h"
#include "sound/sound_engine.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_mixer_passes MUSIC SECONDS\n");
        return 2;
    }
    const int askEveryMs = 500;
    const int seconds = std::atoi(argv[2]);
    irrklang::ISoundEngine* engine = irrklang::createIrrKlangDevice();
    if (!engine) {
        std::fprintf(stderr, "bench_mixer_passes: no sound output\n");
        return 1;
    }
    engine->play2D(argv[1]);
    for (int t = askEveryMs; t <= seconds * 1000; t += askEveryMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(askEveryMs));
        std::printf("heard_delay %d %d\n", t, musicHeardDelayMs());
    }
    return 0;
}
