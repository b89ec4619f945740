// The live show's frame loop, on the show clock that follows the music as heard.
#include "app/frame_loop.h"

#include <cstdint>
#include <string>
#include <thread>

#include "app/end_signals.h"
#include "app/frame_tap.h"
#include "app/show.h"
#include "app/show_clock.h"
#include "loading/run_files.h"
#include "loading/tell_user.h"
#include "sound/music.h"
#include "stage/stage.h"
#include "timeline/timeline.h"

namespace {
// Says once, in one line, that the sound layer could not learn from the sound server when the music is
// heard (true once said).
bool tellHeardAsMixed() {
    const char* why = musicHeardAsMixedBecause();
    if (why) tellUser("quillmoor: %s; the picture follows the music as it is mixed, which is heard a little later\n", why);
    return why != nullptr;
}

// The sound layer's answer as the show clock takes it; a silent show counts as heard from its start.
std::int64_t heardDelayNowUs(bool playing) {
    if (!playing) return 0;
    const long long answer = musicHeardDelayUs();
    return answer == musicNotHeard ? notHeardUs : answer;
}

// Waits until the steady clock reaches untilUs, yielding the core meanwhile. Not a sleep: the wait is at
// most a frame, and a sleep may overrun it by a whole timer tick (15.6 ms on Windows).
void waitUntilUs(std::int64_t untilUs) {
    while (steadyNowUs() < untilUs) std::this_thread::yield();
}

// The music's preparation, and why it failed ("" when the music is loaded).
struct MusicPreparation {
    std::thread helper;
    std::string why = "the music was not prepared";
};
MusicPreparation preparation;

void prepareMusicNow() {
    preparation.why = openSoundOutput();
    if (preparation.why.empty()) preparation.why = loadMusic(musicFile);
}

}  // namespace

void startPreparingMusic(bool onHelperThread) {
    finishPreparingMusic();
    if (onHelperThread)
        preparation.helper = std::thread(prepareMusicNow);
    else
        prepareMusicNow();
}

void finishPreparingMusic() {
    if (preparation.helper.joinable()) preparation.helper.join();
}

bool musicPrepared() {
    finishPreparingMusic();
    if (preparation.why.empty()) return true;
    tellUser("quillmoor: %s; the show runs silently\n", preparation.why.c_str());
    return false;
}

void playShow(bool musicReady) {
    // Escape, a close or a signal that came while the show was prepared ends it before the music starts:
    // key presses and a close reach the show only through run().
    if (!stage.device->run() || timeline.quitRequested || endSignal()) return;
    const std::string why = musicReady ? startMusic() : "";
    if (!why.empty()) tellUser("quillmoor: %s; the show runs silently\n", why.c_str());
    const bool playing = musicReady && why.empty();
    // The show clock counts from the music as it is heard; a silent show counts from here.
    ShowClock clock = startShowClock(playing ? musicStartedUs() : steadyNowUs());
    bool toldHeardAsMixed = false;

    // Nothing here waits for the sound layer: its answer is read as it stands. The one wait is the hold of
    // the frame that first shows a cut or a cue, at most a frame, so that it reaches the screen on its beat.
    while (stage.device->run() && !timeline.quitRequested && !endSignal()) {
        const std::int64_t heardDelayUs = heardDelayNowUs(playing);
        const std::int64_t nextChangeUs = std::int64_t(nextChangeFrom(irr::u32(clock.lastShownUs / 1000))) * 1000;
        std::int64_t readUs = steadyNowUs();
        std::int64_t showUs = frameShowTimeUs(clock, readUs, heardDelayUs);
        if (const std::int64_t holdUs = holdForChangeUs(clock, showUs, nextChangeUs)) {
            waitUntilUs(readUs + holdUs);
            readUs = steadyNowUs();
            showUs = frameShowTimeUs(clock, readUs, heardDelayUs);
        }
        const irr::u32 drawnForMs = irr::u32(showUs / 1000);
        composeFrameAt(drawnForMs);
        tapFrame(drawnForMs);
        stage.driver->endScene();
        const std::int64_t presentedUs = steadyNowUs();
        learnFramePresented(clock, readUs, presentedUs);
        tapPresented(irr::u32(showTimeAtUs(clock, presentedUs) / 1000));
        if (playing && !toldHeardAsMixed) toldHeardAsMixed = tellHeardAsMixed();
    }
}
