// Polls every 10 ms: the sound (the file's size with stat, or a sound server's monitor recorded in 10 ms
// chunks on a thread of its own), the X screen with one query of the window tree until the show's window
// opens and then with one image of a strip across the middle of the screen. Around the moments of the cues,
// once the strip shows a new frame, it reads the whole screen and measures it as the screen captures are
// measured: once a frame, so that the watch's own work takes as little as it can from the show's frames.
#include "tests/viewer_check/run_watch.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pulse/pulseaudio.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/viewer_check/music_grid.h"

namespace {

const auto pollInterval = std::chrono::duration<double>(watchPollSeconds);
// Under Wine the show's window goes with its process rather than before it: this long after the process
// has gone, the window is still looked for.
const double windowOutlivesProcess = 2.0;  // seconds
// Rows crossing the hero's chest and the backdrop panels on either side, below the first titles and above
// the last: every frame moves something here.
const int stripTop = 300;
const int stripRows = 16;
const int backdropColumns = 300;  // pixels at either end of the strip that show the backdrop
// Columns across the hero's chest, always in the middle because both cameras aim at the hero. The lights
// stand on the front camera's side, so the hero is lit from the front and dark from behind.
const int heroColumnsFrom = 496;
const int heroColumnsTo = 528;
// The whole picture is measured from this long before each cue's moment of the show to this long after it,
// the show's time being taken from its first frame that is not black (the show presents only black before
// its music starts): wide enough for a sound server's latency, the first frames' lead and the tree's second
// of growth.
const double measureBefore = 1.5;  // seconds
const double measureAfter = 2.0;
const double cueMoments[] = {smokeCueSeconds, treeCueSeconds, titleSeconds[0], titleSeconds[1], titleSeconds[2]};
// The recording of a sound server's monitor: the show's own format, read in chunks of 10 ms.
const int recordRate = 44100;
const int recordChannels = 2;
const std::size_t recordChunkBytes = recordRate / 100 * recordChannels * 2;

double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// One line of the log; the recording thread writes too.
std::mutex outputLock;
void logLine(const char* pattern, ...) {
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    const std::lock_guard<std::mutex> hold(outputLock);
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// A window can go between the query of the tree and the question about it (the show closing): Xlib's
// own handler would end the watch on that error, so errors are let pass and the window counts as gone.
int letErrorPass(Display*, XErrorEvent*) { return 0; }

bool anyWindowMapped(Display* display) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
    bool mapped = false;
    for (unsigned i = 0; i < count && !mapped; ++i) {
        XWindowAttributes attributes;
        mapped = XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable;
    }
    if (children) XFree(children);
    return mapped;
}

bool nearCue(double showSeconds) {
    for (const double moment : cueMoments)
        if (showSeconds >= moment - measureBefore && showSeconds <= moment + measureAfter)
            return true;
    return false;
}

// The recording's connection to the sound server, run on the recording thread's own main loop.
struct Recording {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
};

// One pass of the main loop, waiting at most this long for the server, so that a stop is seen even when
// the monitor sends nothing (an idle sink).
const int loopWaitMicroseconds = 50000;
void iterate(Recording& r) {
    if (pa_mainloop_prepare(r.loop, loopWaitMicroseconds) >= 0 && pa_mainloop_poll(r.loop) >= 0)
        pa_mainloop_dispatch(r.loop);
}

// Connects to the server. Returns what went wrong, or "".
std::string connectToServer(Recording& r) {
    r.loop = pa_mainloop_new();
    r.context = pa_context_new(pa_mainloop_get_api(r.loop), "viewer-check");
    if (pa_context_connect(r.context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
        return pa_strerror(pa_context_errno(r.context));
    pa_context_state_t state;
    while ((state = pa_context_get_state(r.context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) iterate(r);
    return state == PA_CONTEXT_READY ? "" : pa_strerror(pa_context_errno(r.context));
}

// Connects and starts recording the source. Returns what went wrong, or "".
std::string openRecording(Recording& r, const std::string& source) {
    if (const std::string error = connectToServer(r); !error.empty()) return error;
    const pa_sample_spec format{PA_SAMPLE_S16LE, recordRate, recordChannels};
    const auto any = static_cast<std::uint32_t>(-1);
    const pa_buffer_attr buffering{any, any, any, any, std::uint32_t(recordChunkBytes)};
    r.stream = pa_stream_new(r.context, "the show as heard", &format, nullptr);
    const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                         PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(r.stream, source.c_str(), &buffering, flags) < 0)
        return pa_strerror(pa_context_errno(r.context));
    pa_stream_state_t streamState;
    while ((streamState = pa_stream_get_state(r.stream)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(streamState)) iterate(r);
    return streamState == PA_STREAM_READY ? "" : pa_strerror(pa_context_errno(r.context));
}

void closeRecording(Recording& r) {
    if (r.stream) {
        pa_stream_disconnect(r.stream);
        pa_stream_unref(r.stream);
    }
    pa_context_disconnect(r.context);
    pa_context_unref(r.context);
    pa_mainloop_free(r.loop);
}

// The stream's latency with its sign, in seconds: the time from the playing of the sample after the last
// one dropped to now (a peeked chunk counts only once dropped). A monitor's is negative where its sink
// hands samples to the monitor before it renders them (the simple API reports that as 0). Not a number
// while the server has sent no timing yet.
double signedLatency(pa_stream* stream) {
    pa_usec_t magnitude = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &magnitude, &negative) < 0) return NAN;
    return (negative ? -1.0 : 1.0) * double(magnitude) / 1e6;
}

// Records the source in pieces of about 10 ms until told to stop. After each piece it logs how many bytes
// the recording holds, when the last of them was played (the moment of reading less the stream's signed
// latency) and that latency in ms.
void recordSource(const std::string& source, const std::string& file, const std::atomic<bool>& stop) {
    Recording r;
    const std::string error = openRecording(r, source);
    std::FILE* out = error.empty() ? std::fopen(file.c_str(), "wb") : nullptr;
    if (!error.empty()) std::fprintf(stderr, "viewer-check: cannot record %s: %s\n", source.c_str(), error.c_str());
    double total = 0;
    while (out && !stop && PA_STREAM_IS_GOOD(pa_stream_get_state(r.stream))) {
        if (pa_stream_readable_size(r.stream) == 0) {
            iterate(r);
            continue;
        }
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(r.stream, &data, &bytes) < 0) break;
        const double read = now();
        if (bytes > 0 && data) std::fwrite(data, 1, bytes, out);
        if (bytes > 0 && !data) std::fwrite(std::vector<char>(bytes).data(), 1, bytes, out);  // a hole: silence
        if (bytes > 0) pa_stream_drop(r.stream);
        // Asked after the drop, so that it dates the chunk's end, where `total` stands: before it, it
        // would date the chunk's start, a chunk (10 ms) early.
        const double latency = signedLatency(r.stream);
        total += double(bytes);
        if (bytes > 0 && !std::isnan(latency)) logLine("heard %.5f %.0f %+.2f\n", read - latency, total, latency * 1e3);
    }
    if (out) std::fclose(out);
    closeRecording(r);
}

struct Strip {
    std::vector<unsigned long> pixels;
    double backdropHue = 0;
    double heroLight = 0;
    bool drawn = false;
};

// The brightest channel of pixel p, 0 to 255.
double brightestChannel(const XImage* image, unsigned long p) {
    return std::max({double(p & image->red_mask) / image->red_mask, double(p & image->green_mask) / image->green_mask,
                     double(p & image->blue_mask) / image->blue_mask}) * 255;
}

// The strip's pixels and numbers, from an image of the screen whose row `top` is the strip's first.
Strip stripOf(XImage* image, int top) {
    Strip strip;
    double hueSum = 0;
    long hueCount = 0;
    std::vector<double> heroLights;
    for (int y = top; y < top + stripRows; ++y)
        for (int x = 0; x < image->width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            strip.pixels.push_back(p);
            strip.drawn = strip.drawn || p != 0;
            if (x >= heroColumnsFrom && x < heroColumnsTo) heroLights.push_back(brightestChannel(image, p));
            if (x >= backdropColumns && x < image->width - backdropColumns) continue;
            hueSum += double(p & image->blue_mask) / image->blue_mask * 255 -
                      double(p & image->red_mask) / image->red_mask * 255;
            ++hueCount;
        }
    strip.backdropHue = hueCount ? hueSum / hueCount : 0;
    // The median, so that a smoke puff drifting across part of the hero does not light it.
    std::nth_element(heroLights.begin(), heroLights.begin() + heroLights.size() / 2, heroLights.end());
    strip.heroLight = heroLights.empty() ? 0 : heroLights[heroLights.size() / 2];
    return strip;
}

int maskShift(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// The whole screen as 8-bit RGB, for the captures' measurements (a 24-bit TrueColor screen, as Xvfb's).
RgbImage rgbOf(XImage* image) {
    RgbImage rgb;
    rgb.width = image->width;
    rgb.height = image->height;
    rgb.rgb.resize(std::size_t(rgb.width) * rgb.height * 3);
    const int r = maskShift(image->red_mask), g = maskShift(image->green_mask), b = maskShift(image->blue_mask);
    std::uint8_t* out = rgb.rgb.data();
    const bool words = image->bits_per_pixel == 32;  // read straight from memory: XGetPixel is slow
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const unsigned long p =
                words ? *reinterpret_cast<const std::uint32_t*>(image->data + std::size_t(y) * image->bytes_per_line + 4 * x)
                      : XGetPixel(image, x, y);
            *out++ = std::uint8_t(p >> r);
            *out++ = std::uint8_t(p >> g);
            *out++ = std::uint8_t(p >> b);
        }
    return rgb;
}

// One image of the screen: the strip alone, or the whole picture.
XImage* screenImage(Display* display, bool whole) {
    const Window root = DefaultRootWindow(display);
    XWindowAttributes screen;
    XGetWindowAttributes(display, root, &screen);
    return whole ? XGetImage(display, root, 0, 0, screen.width, screen.height, AllPlanes, ZPixmap)
                 : XGetImage(display, root, 0, stripTop, screen.width, stripRows, AllPlanes, ZPixmap);
}

void logFrame(double after, double by, const Strip& strip, const FrameFeatures* measured) {
    if (!measured) {
        logLine("frame %.4f %.4f %.1f %.1f\n", after, by, strip.backdropHue, strip.heroLight);
        return;
    }
    const FrameFeatures& f = *measured;
    logLine("frame %.4f %.4f %.1f %.1f %.4f %d %.3f %.3f %.3f\n", after, by, strip.backdropHue, strip.heroLight,
            f.smoke, f.treeLeaves, f.titleMatch[0], f.titleMatch[1], f.titleMatch[2]);
}

// Logs a new frame seen on the strip between `after` and `by`, the strip's read having begun at `readFrom`;
// with `whole`, reads the whole picture then and measures it, so that the costly read and measurement
// come once a frame, never once a poll. A frame that came between the two reads is logged as well, after
// the strip's read began and by the end of the whole read. Returns the strip last seen.
Strip logNewFrame(Display* display, const Strip& strip, double after, double readFrom, double by, bool whole,
                  const Titles& titles) {
    XImage* image = whole ? screenImage(display, true) : nullptr;
    if (!image) {
        logFrame(after, by, strip, nullptr);
        return strip;
    }
    const double read = now();
    const Strip again = stripOf(image, stripTop);
    const FrameFeatures features = measureFrame(rgbOf(image), titles);
    XDestroyImage(image);
    if (again.pixels == strip.pixels) {
        logFrame(after, by, strip, &features);
        return strip;
    }
    logFrame(after, by, strip, nullptr);
    logFrame(readFrom, read, again, &features);
    return again;
}

// The reference clicks: a stream of our own on the server's default sink, silent but for a short loud
// burst every half second, written whenever the server asks. The stream's own latency, asked just after
// each write, dates the burst that write carried: the last byte written is heard that long from now.
const double clickInterval = 0.5;       // seconds
const int clickFrames = 20;             // the burst's length, sample frames
const short clickLevel = 20000;         // of full scale 32767
const double clicksSettle = 3.0;        // a null sink idle at first keeps 2 s of latency until it adjusts
const std::uint32_t clickBufferBytes = 2048 * recordChannels * 2;  // about 46 ms, as the show's output

struct ClickPlayer {
    std::uint64_t written = 0;  // sample frames
    std::uint64_t nextClick = 0;
    int left = 0;               // clicks still to play
};

void writeClicks(pa_stream* stream, std::size_t bytes, void* userdata) {
    auto& player = *static_cast<ClickPlayer*>(userdata);
    void* data = nullptr;
    if (pa_stream_begin_write(stream, &data, &bytes) < 0 || !data) return;
    const std::size_t frames = bytes / (recordChannels * 2);
    auto* samples = static_cast<short*>(data);
    std::memset(data, 0, frames * recordChannels * 2);
    long clickAt = -1;
    while (player.left > 0 && player.nextClick < player.written + frames) {
        const std::size_t from = std::size_t(player.nextClick - player.written);
        for (std::size_t i = from; i < std::min(frames, from + clickFrames); ++i)
            for (int c = 0; c < recordChannels; ++c) samples[i * recordChannels + c] = clickLevel;
        clickAt = long(from);
        player.nextClick += std::uint64_t(clickInterval * recordRate);
        --player.left;
    }
    pa_stream_write(stream, data, frames * recordChannels * 2, nullptr, 0, PA_SEEK_RELATIVE);
    player.written += frames;
    const double latency = signedLatency(stream);
    if (clickAt >= 0 && !std::isnan(latency))
        logLine("click %.5f\n", now() + latency - double(frames - std::size_t(clickAt)) / recordRate);
}

}  // namespace

int playClicks(int clicks, const std::string& soundFile, const std::string& pulseSource) {
    std::atomic<bool> stopRecording{false};
    std::thread recorder(recordSource, pulseSource, soundFile, std::cref(stopRecording));
    Recording r;
    const std::string error = connectToServer(r);
    ClickPlayer player;
    player.nextClick = std::uint64_t(clicksSettle * recordRate);
    player.left = clicks;
    const pa_sample_spec format{PA_SAMPLE_S16LE, recordRate, recordChannels};
    const auto any = static_cast<std::uint32_t>(-1);
    const pa_buffer_attr buffering{any, clickBufferBytes, any, any, any};
    const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                         PA_STREAM_ADJUST_LATENCY);
    if (error.empty()) {
        r.stream = pa_stream_new(r.context, "reference clicks", &format, nullptr);
        pa_stream_set_write_callback(r.stream, writeClicks, &player);
    }
    const bool playing =
        error.empty() && pa_stream_connect_playback(r.stream, nullptr, &buffering, flags, nullptr, nullptr) >= 0;
    if (!playing)
        std::fprintf(stderr, "viewer-check: cannot play the clicks: %s\n",
                     error.empty() ? pa_strerror(pa_context_errno(r.context)) : error.c_str());
    // Until the last click has been written and heard, or the time for the server's slowest start is over.
    const double latest = now() + 2 * clicksSettle + clicks * clickInterval;
    double lastWritten = 0;
    while (playing && now() < latest && PA_STREAM_IS_GOOD(pa_stream_get_state(r.stream))) {
        iterate(r);
        if (player.left > 0) lastWritten = now();
        else if (now() - lastWritten > clickInterval) break;
    }
    closeRecording(r);
    stopRecording = true;
    recorder.join();
    return playing && player.left == 0 ? 0 : 1;
}

int watchRun(int pid, const std::string& soundFile, const std::string& pulseSource) {
    const bool bareScene = soundFile == bareSceneSound;
    std::atomic<bool> stopRecording{false};
    std::thread recorder;
    if (!pulseSource.empty()) recorder = std::thread(recordSource, pulseSource, soundFile, std::cref(stopRecording));
    const Titles titles = loadTitles(".");
    XSetErrorHandler(letErrorPass);
    Display* display = XOpenDisplay(nullptr);
    long long lastSize = -1;
    bool windowSeen = false, windowGone = false;
    double firstFrameAt = -1;
    std::vector<unsigned long> lastPixels;
    // Each look (at the file's size, the windows, the strip) is stamped when it began and when its answer
    // was in: what it saw came by the answer, and after the previous look of its kind began. A stamp taken
    // before the look, with the server's round trips still to come, would date what it saw too early.
    double sizeFrom = now(), windowFrom = sizeFrom, stripFrom = sizeFrom;
    while (kill(pid, 0) == 0) {
        if (pulseSource.empty() && !bareScene) {
            const double from = now();
            struct stat info {};
            const long long size = stat(soundFile.c_str(), &info) == 0 ? info.st_size : 0;
            if (size != lastSize) logLine("size %.4f %.4f %lld\n", sizeFrom, now(), size);
            lastSize = size;
            sizeFrom = from;
        }
        if (display && !windowGone) {
            const double from = now();
            const bool mapped = anyWindowMapped(display);
            const double by = now();
            if (!windowSeen && mapped) {
                windowSeen = true;
                stripFrom = windowFrom;  // nothing of the show was on the screen before its window
                logLine("window %.4f %.4f\n", windowFrom, by);
            } else if (windowSeen && !mapped) {
                windowGone = true;
                logLine("closed %.4f %.4f\n", windowFrom, by);
            }
            windowFrom = from;
        }
        if (display && windowSeen && !windowGone) {
            const double from = now();
            XImage* image = screenImage(display, false);
            const double by = now();
            const Strip strip = image ? stripOf(image, 0) : Strip{};
            if (image) XDestroyImage(image);
            if (strip.drawn && strip.pixels != lastPixels) {
                if (firstFrameAt < 0) firstFrameAt = by;
                const bool whole = !bareScene && nearCue(by - firstFrameAt);
                lastPixels = logNewFrame(display, strip, stripFrom, from, by, whole, titles).pixels;
            } else {
                lastPixels = strip.pixels;
            }
            stripFrom = from;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    const double processGone = now();
    while (display && windowSeen && !windowGone && now() - processGone < windowOutlivesProcess) {
        const double from = now();
        windowGone = !anyWindowMapped(display);
        if (windowGone) logLine("closed %.4f %.4f\n", windowFrom, now());
        windowFrom = from;
        std::this_thread::sleep_for(pollInterval);
    }
    if (display) XCloseDisplay(display);
    stopRecording = true;
    if (recorder.joinable()) recorder.join();
    return 0;
}

RunLog readRunLog(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open the watch log " + path);
    RunLog log;
    std::string line, kind;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        fields >> kind;
        if (kind == "size") {
            SizeSample s{};
            if (fields >> s.before >> s.time >> s.bytes) log.sizes.push_back(s);
        } else if (kind == "heard") {
            SizeSample s{};
            if (fields >> s.time >> s.bytes) {
                s.before = s.time;
                log.sizes.push_back(s);
                log.heard = true;
            }
        } else if (kind == "window") {
            log.windowOpened.seen = bool(fields >> log.windowOpened.after >> log.windowOpened.by);
        } else if (kind == "closed") {
            log.windowClosed.seen = bool(fields >> log.windowClosed.after >> log.windowClosed.by);
        } else if (kind == "frame") {
            ShownFrame f;
            f.shown.seen = bool(fields >> f.shown.after >> f.shown.by >> f.backdropHue >> f.heroLight);
            FrameFeatures& m = f.features;
            f.measured = bool(fields >> m.smoke >> m.treeLeaves >> m.titleMatch[0] >> m.titleMatch[1] >> m.titleMatch[2]);
            if (f.shown.seen) log.frames.push_back(f);
        }
    }
    return log;
}

std::vector<double> readClicks(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open the click log " + path);
    std::vector<double> clicks;
    std::string line, kind;
    double at = 0;
    while (std::getline(in, line))
        if (std::istringstream(line) >> kind >> at && kind == "click") clicks.push_back(at);
    return clicks;
}

double RunLog::longestFrame() const {
    double longest = watchPollSeconds;
    for (std::size_t i = 1; i < frames.size(); ++i)
        longest = std::max(longest, frames[i].shown.by - frames[i - 1].shown.after);
    return longest;
}

double RunLog::medianFrame() const {
    std::vector<double> times;
    for (std::size_t i = 1; i < frames.size(); ++i) times.push_back(frames[i].shown.by - frames[i - 1].shown.by);
    if (times.empty()) return watchPollSeconds;
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return std::max(watchPollSeconds, times[times.size() / 2]);
}

double RunLog::mixedBufferBytes() const {
    std::map<long, int> counts;
    for (std::size_t i = 1; i < sizes.size(); ++i) {
        const long growth = long(sizes[i].bytes - sizes[i - 1].bytes);
        if (growth > 0) ++counts[growth];
    }
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? 0 : double(most->first);
}
