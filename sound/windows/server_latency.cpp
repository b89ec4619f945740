// Asks Windows' audio engine how long the show's music waits before it is heard. SDL plays through WASAPI
// in shared mode and tells nothing of its stream, so the delay is read from a silent twin of that stream: a
// shared-mode stream of our own on the default render endpoint, written with silence on a thread of its own
// exactly as SDL writes its stream (a period whenever no more than a period is queued), whose queue (the
// padding) and the engine's stream latency stand for the show's.
#include "sound/server_latency.h"

#include <SDL.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How long the twin may take to open, which is done before the show's clock starts, and how long it waits
// for the engine's call for more before it looks again whether it is to stop.
const std::chrono::milliseconds openWait(2000);
const DWORD engineCallWaitMs = 200;
const REFERENCE_TIME unitsPerSecond = 10000000;  // REFERENCE_TIME counts 100 ns

// What the twin's thread last saw of its stream, and its state; shared with whoever asks.
struct TwinStream {
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    bool opened = false;       // the stream plays
    bool finished = false;     // the thread has given up or been told to stop
    bool stop = false;
    long long streamLatencyUs = 0;  // the engine's latency of the stream, beyond what is queued
    long long queuedUs = 0;         // what was queued right after the last write
    Clock::time_point queuedAt;
};
TwinStream twin;

// The COM objects of the twin's stream, used on its thread only.
struct TwinObjects {
    IMMDeviceEnumerator* devices = nullptr;
    IMMDevice* device = nullptr;
    IAudioClient* client = nullptr;
    IAudioRenderClient* render = nullptr;
    WAVEFORMATEX* format = nullptr;
    HANDLE engineCall = nullptr;
    UINT32 periodFrames = 0;
};

void release(TwinObjects& objects) {
    if (objects.client) objects.client->Stop();
    if (objects.render) objects.render->Release();
    if (objects.client) objects.client->Release();
    if (objects.device) objects.device->Release();
    if (objects.devices) objects.devices->Release();
    if (objects.format) CoTaskMemFree(objects.format);
    if (objects.engineCall) CloseHandle(objects.engineCall);
    objects = TwinObjects{};
}

long long unitsToUs(REFERENCE_TIME units) { return (long long)(units / 10); }

// Opens and starts the twin as SDL opens its stream: shared mode, the engine's own mix format, the
// default buffer, the engine calling for more at each period. False if any step fails.
bool openTwin(TwinObjects& objects, long long* streamLatencyUs) {
    REFERENCE_TIME period = 0, latency = 0;
    const bool ok =
        SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                   reinterpret_cast<void**>(&objects.devices))) &&
        SUCCEEDED(objects.devices->GetDefaultAudioEndpoint(eRender, eConsole, &objects.device)) &&
        SUCCEEDED(objects.device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                           reinterpret_cast<void**>(&objects.client))) &&
        SUCCEEDED(objects.client->GetMixFormat(&objects.format)) &&
        SUCCEEDED(objects.client->GetDevicePeriod(&period, nullptr)) &&
        SUCCEEDED(objects.client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0,
                                             objects.format, nullptr)) &&
        (objects.engineCall = CreateEventW(nullptr, FALSE, FALSE, nullptr)) != nullptr &&
        SUCCEEDED(objects.client->SetEventHandle(objects.engineCall)) &&
        SUCCEEDED(objects.client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&objects.render))) &&
        SUCCEEDED(objects.client->GetStreamLatency(&latency)) && SUCCEEDED(objects.client->Start());
    if (!ok) return false;
    objects.periodFrames = UINT32((period * objects.format->nSamplesPerSec + unitsPerSecond - 1) / unitsPerSecond);
    *streamLatencyUs = unitsToUs(latency);
    return objects.periodFrames > 0;
}

// One call of the engine: a period of silence when no more than a period is queued, as SDL writes; then
// what is queued, for the watcher. False when the stream has failed (its device gone, say).
bool writeLikeSdl(TwinObjects& objects) {
    UINT32 padding = 0;
    if (FAILED(objects.client->GetCurrentPadding(&padding))) return false;
    if (padding <= objects.periodFrames) {
        BYTE* data = nullptr;
        if (FAILED(objects.render->GetBuffer(objects.periodFrames, &data)) ||
            FAILED(objects.render->ReleaseBuffer(objects.periodFrames, AUDCLNT_BUFFERFLAGS_SILENT)) ||
            FAILED(objects.client->GetCurrentPadding(&padding)))
            return false;
    }
    const std::lock_guard<std::mutex> hold(twin.lock);
    twin.queuedUs = (long long)padding * 1000000 / (long long)objects.format->nSamplesPerSec;
    twin.queuedAt = Clock::now();
    return true;
}

// The twin's thread: opens the stream, says whether it plays, and writes it until told to stop.
void runTwin() {
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    TwinObjects objects;
    long long latencyUs = 0;
    const bool opened = com && openTwin(objects, &latencyUs);
    {
        const std::lock_guard<std::mutex> hold(twin.lock);
        twin.opened = opened;
        twin.streamLatencyUs = latencyUs;
        twin.queuedAt = Clock::now();
        twin.finished = !opened;
    }
    twin.changed.notify_all();
    bool playing = opened;
    while (playing) {
        {
            const std::lock_guard<std::mutex> hold(twin.lock);
            if (twin.stop) break;
        }
        const DWORD woken = WaitForSingleObject(objects.engineCall, engineCallWaitMs);
        playing = woken == WAIT_TIMEOUT || (woken == WAIT_OBJECT_0 && writeLikeSdl(objects));
    }
    release(objects);
    if (com) CoUninitialize();
    {
        const std::lock_guard<std::mutex> hold(twin.lock);
        twin.opened = false;
        twin.finished = true;
    }
    twin.changed.notify_all();
}

}  // namespace

void disconnectFromSoundServer() {
    if (!twin.thread.joinable()) return;
    {
        const std::lock_guard<std::mutex> hold(twin.lock);
        twin.stop = true;
    }
    twin.thread.join();
    const std::lock_guard<std::mutex> hold(twin.lock);
    twin.opened = twin.finished = twin.stop = false;
}

// Windows' engine has no server to be unreachable: where the twin cannot be opened, or SDL plays through
// another driver (DirectSound, winmm, disk, dummy), the music counts as heard when it is mixed.
SoundServer connectToSoundServer() {
    disconnectFromSoundServer();  // the output may have been opened before
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!driver || std::strcmp(driver, "wasapi") != 0) return SoundServer::none;
    twin.thread = std::thread(runTwin);
    std::unique_lock<std::mutex> hold(twin.lock);
    const bool answered = twin.changed.wait_for(hold, openWait, [] { return twin.opened || twin.finished; });
    const bool opened = answered && twin.opened;
    hold.unlock();
    if (!opened) disconnectFromSoundServer();
    return opened ? SoundServer::connected : SoundServer::none;
}

bool serverTakesPassesInPieces() { return false; }

// What was queued after the twin's last write, less what the engine has played of it since, and the
// engine's latency beyond that. -1 once the twin has stopped.
long long streamLatencyUs() {
    const std::lock_guard<std::mutex> hold(twin.lock);
    if (!twin.opened) return -1;
    const long long playedUs =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - twin.queuedAt).count();
    return std::max(0LL, twin.queuedUs - playedUs) + twin.streamLatencyUs;
}
