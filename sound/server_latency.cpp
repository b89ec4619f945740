// Asks PulseAudio (or PipeWire's PulseAudio service) over a connection of our own how long the show's
// stream waits before it is heard: SDL opens the stream but tells nothing of its latency, which the
// server sets anew in every run. PipeWire's service reports 0 for another client's stream and tells the
// real delay only to a stream's owner: there the delay is read from a silent twin of the show's stream,
// a stream of our own that asks for the same buffering, plays on the same sink through the same graph and
// is written as SDL writes, whenever the server asks.
#include "sound/server_latency.h"

#include <SDL.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// How long the server may take: to accept the connection, which is made before the show's clock starts;
// and to answer one query of the watcher, which asks again later.
const std::chrono::milliseconds connectWait(2000);
const std::chrono::milliseconds answerWait(250);
const std::chrono::milliseconds twinStartWait(500);  // once per connection, on the watcher's thread

struct ServerLink {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
};
ServerLink server;

// The silent twin, on a connection and a thread of its own, so that it is written however seldom the
// watcher asks.
struct TwinStream {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::uint32_t index = PA_INVALID_INDEX;  // its sink input, which the server lists beside the show's
    bool tried = false;                      // opened once per connection, and not again after a failure
};
TwinStream twin;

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

void closeTwin() {
    if (twin.loop) pa_threaded_mainloop_stop(twin.loop);
    if (twin.stream) {
        pa_stream_disconnect(twin.stream);
        pa_stream_unref(twin.stream);
    }
    if (twin.context) {
        pa_context_disconnect(twin.context);
        pa_context_unref(twin.context);
    }
    if (twin.loop) pa_threaded_mainloop_free(twin.loop);
    twin = TwinStream{};
}

}  // namespace

void disconnectFromSoundServer() {
    closeTwin();
    if (server.context) {
        pa_context_disconnect(server.context);
        pa_context_unref(server.context);
    }
    if (server.loop) pa_mainloop_free(server.loop);
    server = ServerLink{};
}

namespace {

// What the server says of the show's stream.
struct LatencyQuery {
    long long us = -1;
    pa_sample_spec format{};
    std::uint32_t askedBytes = 0;  // the latency SDL asked for, as PipeWire's service tells it; 0 elsewhere
    bool done = false;
};

// PipeWire's service splits the latency a stream asks for into what it buffers of the stream
// (pulse.attr.tlength, bytes) and the graph's share (node.latency, "FRAMES/RATE"); their sum is what
// SDL asked for. 0 when the properties are not there.
std::uint32_t askedLatencyBytes(const pa_sink_input_info* info) {
    const char* buffered = pa_proplist_gets(info->proplist, "pulse.attr.tlength");
    const char* graph = pa_proplist_gets(info->proplist, "node.latency");
    unsigned long frames = 0, rate = 0;
    if (!buffered || !graph || std::sscanf(graph, "%lu/%lu", &frames, &rate) != 2 || rate == 0) return 0;
    const unsigned long streamFrames = frames * info->sample_spec.rate / rate;
    return std::uint32_t(std::strtoul(buffered, nullptr, 10) + streamFrames * pa_frame_size(&info->sample_spec));
}

// The server lists every stream; the show's is the one its process opened, other than the twin.
void readOwnStream(pa_context*, const pa_sink_input_info* info, int last, void* userdata) {
    auto* query = static_cast<LatencyQuery*>(userdata);
    if (last) {
        query->done = true;
        return;
    }
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (!pid || std::atol(pid) != long(getpid()) || info->index == twin.index) return;
    query->us = (long long)(info->buffer_usec + info->sink_usec);
    query->format = info->sample_spec;
    query->askedBytes = askedLatencyBytes(info);
}

// Called on the twin's thread whenever the server asks for more: silence, as much as it asks.
void writeSilence(pa_stream* stream, std::size_t bytes, void*) {
    void* data = nullptr;
    if (pa_stream_begin_write(stream, &data, &bytes) < 0 || !data) return;
    std::memset(data, 0, bytes);
    pa_stream_write(stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE);
}

void wakeTwinWaiter(pa_context*, void*) { pa_threaded_mainloop_signal(twin.loop, 0); }
void wakeTwinStreamWaiter(pa_stream*, void*) { pa_threaded_mainloop_signal(twin.loop, 0); }

// Waits on the twin's loop (locked) until ready() or failed() holds or the start's time is over.
template <typename Ready, typename Failed>
bool waitForTwin(Ready ready, Failed failed) {
    const auto deadline = std::chrono::steady_clock::now() + twinStartWait;
    while (!ready()) {
        if (failed() || std::chrono::steady_clock::now() >= deadline) return false;
        pa_threaded_mainloop_unlock(twin.loop);
        SDL_Delay(1);
        pa_threaded_mainloop_lock(twin.loop);
    }
    return true;
}

// Opens the twin with the show's sample format and the latency SDL asked for, on the default sink as
// SDL's stream; false if it cannot be played.
bool openTwin(const pa_sample_spec& format, std::uint32_t askedBytes) {
    twin.tried = true;
    twin.loop = pa_threaded_mainloop_new();
    if (!twin.loop || pa_threaded_mainloop_start(twin.loop) < 0) return false;
    pa_threaded_mainloop_lock(twin.loop);
    twin.context = pa_context_new(pa_threaded_mainloop_get_api(twin.loop), "Quillmoor clock twin");
    bool ok = twin.context && pa_context_connect(twin.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    if (ok) {
        pa_context_set_state_callback(twin.context, wakeTwinWaiter, nullptr);
        ok = waitForTwin([] { return pa_context_get_state(twin.context) == PA_CONTEXT_READY; },
                         [] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(twin.context)); });
    }
    if (ok) twin.stream = pa_stream_new(twin.context, "Quillmoor clock twin", &format, nullptr);
    if (twin.stream) {
        const auto any = static_cast<std::uint32_t>(-1);
        const pa_buffer_attr buffering{any, askedBytes, any, any, any};
        pa_stream_set_state_callback(twin.stream, wakeTwinStreamWaiter, nullptr);
        pa_stream_set_write_callback(twin.stream, writeSilence, nullptr);
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                             PA_STREAM_AUTO_TIMING_UPDATE);
        ok = pa_stream_connect_playback(twin.stream, nullptr, &buffering, flags, nullptr, nullptr) >= 0 &&
             waitForTwin([] { return pa_stream_get_state(twin.stream) == PA_STREAM_READY; },
                         [] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(twin.stream)); });
        if (ok) twin.index = pa_stream_get_index(twin.stream);
    }
    pa_threaded_mainloop_unlock(twin.loop);
    return ok && twin.stream;
}

// The twin's delay, from the server's own account of it: -1 until the server has sent one.
long long twinLatencyUs() {
    pa_threaded_mainloop_lock(twin.loop);
    pa_usec_t us = 0;
    const bool known = pa_stream_get_latency(twin.stream, &us, nullptr) >= 0;
    pa_threaded_mainloop_unlock(twin.loop);
    return known ? (long long)us : -1;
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

bool serverTakesPassesInPieces() { return true; }

long long streamLatencyUs() {
    if (!server.context) return -1;
    LatencyQuery query;
    pa_operation* operation = pa_context_get_sink_input_info_list(server.context, readOwnStream, &query);
    if (!operation) return -1;
    const bool answered = runUntil(answerWait, [&] { return query.done; });
    if (!answered) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    if (!answered || query.us != 0 || query.askedBytes == 0) return answered ? query.us : -1;
    // PipeWire's service: the twin's delay stands for the stream's.
    if (!twin.tried && !openTwin(query.format, query.askedBytes)) {
        closeTwin();
        twin.tried = true;
    }
    return twin.stream ? twinLatencyUs() : 0;
}
