// Signals that end the show: each is recorded for the frame loop and, once raised again after the
// clean-up, ends the process as killed by it; the sound layer takes none of them for itself.
// Each case runs in a fresh child process, since signal dispositions and SDL's state are process-wide.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "app/end_signals.h"
#include "sound/music.h"

namespace {

const int childFailed = 3;  // exit code of a child whose check failed before the signal was raised again

void setDisposition(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void openSound() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!openSoundOutput().empty()) std::_Exit(childFailed);
}

// The order of main: handlers first, then the sound layer, then a signal during the show; or the
// sound layer first, as a program that opens it earlier would.
void endBySignal(int signal, bool soundFirst) {
    if (soundFirst) openSound();
    installEndSignals();
    if (!soundFirst) openSound();
    std::raise(signal);
    if (endSignal() != signal) std::_Exit(childFailed);
    finishByEndSignal();
    std::_Exit(0);
}

class EndSignals : public testing::Test {
protected:
    void SetUp() override { testing::GTEST_FLAG(death_test_style) = "threadsafe"; }
};

TEST_F(EndSignals, EachIsRecordedAndRaisedAgainAfterTheCleanUp) {
    struct Case {
        const char* what;
        int signal;
        bool soundFirst;
    };
    const Case cases[] = {
        {"SIGINT", SIGINT, false},
        {"SIGTERM", SIGTERM, false},
        {"SIGHUP", SIGHUP, false},
        {"SIGINT, sound opened first", SIGINT, true},
        {"SIGTERM, sound opened first", SIGTERM, true},
        {"SIGHUP, sound opened first", SIGHUP, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(endBySignal(c.signal, c.soundFirst), testing::KilledBySignal(c.signal), "");
    }
}

TEST_F(EndSignals, WithoutASignalTheFinishReturns) {
    EXPECT_EXIT(
        {
            installEndSignals();
            if (endSignal() != 0) std::_Exit(childFailed);
            finishByEndSignal();
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// nohup and a shell's background jobs start a program with some of these ignored; it must stay so.
TEST_F(EndSignals, OneIgnoredAtStartStaysIgnoredAndTheOthersAreStillCaught) {
    for (int ignored : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(ignored);
        EXPECT_EXIT(
            {
                setDisposition(ignored, SIG_IGN);
                installEndSignals();
                std::raise(ignored);
                if (endSignal() != 0) std::_Exit(childFailed);
                std::raise(SIGTERM);
                if (endSignal() != SIGTERM) std::_Exit(childFailed);
                std::_Exit(0);
            },
            testing::ExitedWithCode(0), "");
    }
}

// A program that opens the sound layer without installing handlers (the capture tool, the tests)
// must still end on SIGINT and SIGTERM, not have them turned into SDL quit events.
TEST_F(EndSignals, TheSoundLayerTakesNoSignalForItself) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(
            {
                setDisposition(signal, SIG_DFL);
                openSound();
                std::raise(signal);
                std::_Exit(0);
            },
            testing::KilledBySignal(signal), "");
    }
}

}  // namespace
