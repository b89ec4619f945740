// Signals that end the show: recorded by the handler, acted on by the frame loop, raised again once
// the device (and with it the display mode) has been released.
#include "app/end_signals.h"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace {

const int endSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written only by the handler, which may run on any thread that does not block the signal (the sound
// library's threads among them) while the frame loop reads it on the main thread: a lock-free atomic is
// both safe in a handler and seen across threads.
std::atomic<int> receivedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

extern "C" void recordEndSignal(int signal) { receivedSignal.store(signal); }

bool startedIgnored(int signal) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

}  // namespace

void installEndSignals() {
    struct sigaction action {};
    action.sa_handler = recordEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // the show blocks in no call that the signal should cut short
    for (int signal : endSignals)
        if (!startedIgnored(signal)) sigaction(signal, &action, nullptr);
}

int endSignal() { return receivedSignal.load(); }

void finishByEndSignal() {
    const int signal = receivedSignal.load();
    if (signal == 0) return;
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signal, &defaultAction, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);  // the process has threads: only this one's mask
    std::raise(signal);
    std::_Exit(128 + signal);  // only if the signal could not end the process: the status a shell would show
}
