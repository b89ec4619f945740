// Pipes frames to ffmpeg from a thread of its own, so that the next frame is drawn while one is
// written: libx264 at a visually lossless quality, yuv420p so that every player takes it, and the
// music muxed as AAC from the first frame on. No wait here is without a bound: an ffmpeg that stops
// reading ends the capture with an error, and an interrupt ends every wait.
#include "tools/capture/video_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/capture/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const ffmpegProgram = "ffmpeg";

// x264's constant rate factor. A video is made once and watched many times: the frames at 13 and 31 s keep
// an SSIM of 0.989 and 0.986 against the capture's own stills with ultrafast (0.983 and 0.973 at crf 18,
// the limit of yuv420p being 0.993), measured on the 40 frames before each (docs/capture.md).
const char* const videoQuality = "11";
const char* const audioBitrate = "192k";
// Frames come bottom row first, as OpenGL reads them: ffmpeg turns them upright at no cost. yuv420p
// halves the chroma resolution, so both sides must be even: an odd side gets one black row or column.
const char* const videoFilter = "vflip,pad=ceil(iw/2)*2:ceil(ih/2)*2";
// An ffmpeg that takes no byte of a frame for this long has stopped reading (stopped, or writing to a
// disk that hangs). x264's slowest preset takes a few seconds over a large frame on two cores.
const std::chrono::seconds encoderStallLimit(20);
const char* const encoderStalled =
    "ffmpeg has taken no frame for 20 s: it has stopped reading (stopped, or its disk hangs)";
const char* const encoderEnded = "ffmpeg stopped taking frames";
// ffmpeg's exit status when a signal made it finish early.
const int ffmpegStoppedBySignal = 255;
// How often a wait looks at the interrupt flag and at a stopped writing.
const std::chrono::milliseconds waitSlice(50);

// The pipe to ffmpeg and the writer thread that feeds it one frame at a time: the frame loop hands
// over a full buffer and takes back the one last written.
struct VideoPipe {
    pid_t ffmpegPid = -1;
    int frameFd = -1;  // non-blocking, so that a stopped ffmpeg never holds the writer
    std::thread writer;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<irr::u8> waiting;  // handed over, not yet taken by the writer
    bool frameWaiting = false;
    bool closing = false;           // write what was handed over, then end
    bool writerDone = false;
    std::string failure;            // why ffmpeg takes no more frames; empty while it takes them
    std::atomic<bool> abandon{false};       // end the frame being written at once
    std::atomic<bool> framesWritten{false};  // a whole frame has reached ffmpeg
};

VideoPipe video;

// Writes count bytes into the pipe. Returns an empty string, or why not.
std::string writeAll(int fd, const irr::u8* bytes, size_t count) {
    Clock::time_point lastTaken = Clock::now();
    while (count > 0 && !video.abandon) {
        const ssize_t written = write(fd, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= size_t(written);
            lastTaken = Clock::now();
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) return encoderEnded;
        if (Clock::now() - lastTaken >= encoderStallLimit) return encoderStalled;
        pollfd room{fd, POLLOUT, 0};
        poll(&room, 1, int(waitSlice.count()));
    }
    return count == 0 ? "" : "abandoned";
}

void writeFrames() {
    std::vector<irr::u8> frame;
    std::unique_lock<std::mutex> guard(video.lock);
    while (true) {
        video.changed.wait(guard, [] { return video.frameWaiting || video.closing; });
        if (!video.frameWaiting) break;
        frame.swap(video.waiting);
        video.frameWaiting = false;
        video.changed.notify_all();
        guard.unlock();
        const std::string failure = writeAll(video.frameFd, frame.data(), frame.size());
        guard.lock();
        if (!failure.empty()) {
            video.failure = failure;
            break;
        }
        video.framesWritten = true;
    }
    video.writerDone = true;
    video.changed.notify_all();
}

// Ends the writer (at once when abandon is set) and closes the pipe.
void stopWriter() {
    if (video.writer.joinable()) video.writer.join();
    if (video.frameFd != -1) close(video.frameFd);
    video.frameFd = -1;
    video.frameWaiting = video.closing = video.writerDone = false;
    video.failure.clear();
    video.abandon = false;
}

void forgetFfmpeg() {
    video.ffmpegPid = -1;
    video.framesWritten = false;
}

}  // namespace

const char* const videoInterrupted = "interrupted";

std::string videoEncoderMissing() {
    return programOnPath(ffmpegProgram) ? "" : "ffmpeg not found on PATH (install Debian's ffmpeg)";
}

std::string startVideo(const std::string& file, const irr::core::dimension2d<irr::u32>& size, irr::u32 fps,
                       const std::string& preset, const std::string& musicFile) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe to ffmpeg could be made";
    std::vector<std::string> argv = {ffmpegProgram, "-hide_banner", "-loglevel", "error", "-y",
                                     "-f", "rawvideo", "-pix_fmt", "bgra",
                                     "-video_size", std::to_string(size.Width) + "x" + std::to_string(size.Height),
                                     "-framerate", std::to_string(fps), "-i", "pipe:0"};
    if (!musicFile.empty()) argv.insert(argv.end(), {"-i", musicFile, "-map", "0:v", "-map", "1:a"});
    argv.insert(argv.end(), {"-vf", videoFilter, "-c:v", "libx264", "-preset", preset, "-crf", videoQuality,
                             "-pix_fmt", "yuv420p"});
    if (!musicFile.empty()) argv.insert(argv.end(), {"-c:a", "aac", "-b:a", audioBitrate});
    argv.insert(argv.end(), {"-movflags", "+faststart", file});

    video.ffmpegPid = startChild(argv, fds[0], -1, false);
    close(fds[0]);
    if (video.ffmpegPid == -1) {
        close(fds[1]);
        return "ffmpeg could not be started";
    }
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    video.frameFd = fds[1];
    video.writer = std::thread(writeFrames);
    return "";
}

std::string queueVideoFrame(std::vector<irr::u8>& frame, const volatile std::sig_atomic_t& interrupted) {
    std::unique_lock<std::mutex> guard(video.lock);
    while (video.frameWaiting && video.failure.empty()) {
        if (interrupted) return videoInterrupted;
        video.changed.wait_for(guard, waitSlice);
    }
    if (!video.failure.empty()) return video.failure;
    video.waiting.swap(frame);
    video.frameWaiting = true;
    video.changed.notify_all();
    return "";
}

std::string finishVideo(const volatile std::sig_atomic_t& interrupted) {
    {
        std::unique_lock<std::mutex> guard(video.lock);
        video.closing = true;
        video.changed.notify_all();
        while (!video.writerDone) {
            if (interrupted) return videoInterrupted;
            video.changed.wait_for(guard, waitSlice);
        }
        if (!video.failure.empty()) return video.failure;
    }
    stopWriter();
    int status = childRunning;
    while ((status = waitChildFor(video.ffmpegPid, waitSlice)) == childRunning)
        if (interrupted) return videoInterrupted;
    forgetFfmpeg();
    if (status == 0) return "";
    if (status == 127) return "ffmpeg could not be run";
    return "ffmpeg failed with exit status " + std::to_string(status);
}

bool videoHasFrames() { return video.framesWritten; }

bool endVideoEarly(std::chrono::milliseconds within) {
    if (video.ffmpegPid <= 0) return false;
    const Clock::time_point start = Clock::now();
    {
        // The frame not yet taken is dropped; the one being written is given half the time to finish,
        // so that ffmpeg never sees a frame cut short.
        std::unique_lock<std::mutex> guard(video.lock);
        video.frameWaiting = false;
        video.closing = true;
        video.changed.notify_all();
        video.changed.wait_until(guard, start + within / 2, [] { return video.writerDone; });
    }
    video.abandon = true;
    stopWriter();
    // SIGTERM makes ffmpeg stop reading its inputs (the music too, which would otherwise be encoded to
    // its end) and finish the file with what it has; it then exits with ffmpegStoppedBySignal.
    kill(video.ffmpegPid, SIGTERM);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(within - (Clock::now() - start));
    const int status = waitChildFor(video.ffmpegPid, std::max(left, std::chrono::milliseconds(0)));
    if (status == childRunning) killChild(video.ffmpegPid);
    forgetFfmpeg();
    return status == 0 || status == ffmpegStoppedBySignal;
}
