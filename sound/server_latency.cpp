// Asks PulseAudio (or PipeWire's PulseAudio service) over a connection of our own how long the show's
// stream waits before it is heard: SDL opens the stream but tells nothing of its latency, which the
// server sets anew in every run.
#include "sound/server_latency.h"

#include <SDL.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// How long the server may take: to accept the connection, which is made before the show's clock starts;
// and to answer one query of the watcher, which asks again later.
const std::chrono::milliseconds connectWait(2000);
const std::chrono::milliseconds answerWait(250);

struct ServerLink {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
};
ServerLink server;

// Runs the connection's loop until done() holds or the wait is over; false on timeout or failure.
template <typename Done>
bool runUntil(std::chrono::milliseconds wait, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (pa_mainloop_prepare(server.loop, int(left.count())) < 0 || pa_mainloop_poll(server.loop) < 0 ||
            pa_mainloop_dispatch(server.loop) < 0)
            return false;
    }
    return true;
}

}  // namespace

void disconnectFromSoundServer() {
    if (server.context) {
        pa_context_disconnect(server.context);
        pa_context_unref(server.context);
    }
    if (server.loop) pa_mainloop_free(server.loop);
    server = ServerLink{};
}

namespace {

struct LatencyQuery {
    long long us = -1;
    bool done = false;
};

// The server lists every stream; the show's is the one its process opened.
void readOwnStream(pa_context*, const pa_sink_input_info* info, int last, void* userdata) {
    auto* query = static_cast<LatencyQuery*>(userdata);
    if (last) {
        query->done = true;
        return;
    }
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (pid && std::atol(pid) == long(getpid())) query->us = (long long)(info->buffer_usec + info->sink_usec);
}

}  // namespace

SoundServer connectToSoundServer() {
    disconnectFromSoundServer();  // the output may have been opened before
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!driver || std::strcmp(driver, "pulseaudio") != 0) return SoundServer::none;
    server.loop = pa_mainloop_new();
    server.context = server.loop ? pa_context_new(pa_mainloop_get_api(server.loop), "Quillmoor clock") : nullptr;
    if (!server.context || pa_context_connect(server.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        disconnectFromSoundServer();
        return SoundServer::unreachable;
    }
    const bool ready = runUntil(connectWait, [] {
        const pa_context_state_t state = pa_context_get_state(server.context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!ready || pa_context_get_state(server.context) != PA_CONTEXT_READY) {
        disconnectFromSoundServer();
        return SoundServer::unreachable;
    }
    return SoundServer::connected;
}

long long streamLatencyUs() {
    if (!server.context) return -1;
    LatencyQuery query;
    pa_operation* operation = pa_context_get_sink_input_info_list(server.context, readOwnStream, &query);
    if (!operation) return -1;
    const bool answered = runUntil(answerWait, [&] { return query.done; });
    if (!answered) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return answered ? query.us : -1;
}
