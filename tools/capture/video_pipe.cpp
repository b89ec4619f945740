// Pipes frames to ffmpeg from a thread of its own, so that the next frame is drawn while one is
// written: libx264 at a visually lossless quality, yuv420p so that every player takes it, and the
// music muxed as AAC from the first frame on.
#include "tools/capture/video_pipe.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/capture/child_process.h"

namespace {

const char* const ffmpegProgram = "ffmpeg";

// x264's constant rate factor. A video is made once and watched many times: the frames at 13 and 31 s keep
// an SSIM of 0.989 and 0.986 against the capture's own stills with ultrafast (0.983 and 0.973 at crf 18,
// the limit of yuv420p being 0.993), measured on the 40 frames before each (docs/capture.md).
const char* const videoQuality = "11";
const char* const audioBitrate = "192k";
// Frames come bottom row first, as OpenGL reads them: ffmpeg turns them upright at no cost. yuv420p
// halves the chroma resolution, so both sides must be even: an odd side gets one black row or column.
const char* const videoFilter = "vflip,pad=ceil(iw/2)*2:ceil(ih/2)*2";

// The pipe to ffmpeg and the writer thread that feeds it one frame at a time: the frame loop hands
// over a full buffer and takes back the one last written.
struct VideoPipe {
    pid_t ffmpegPid = -1;
    int frameFd = -1;
    std::thread writer;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<irr::u8> waiting;  // handed over, not yet taken by the writer
    bool frameWaiting = false;
    bool closing = false;
    bool failed = false;  // ffmpeg stopped taking frames
};

VideoPipe video;

bool writeAll(int fd, const irr::u8* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= size_t(written);
    }
    return true;
}

void writeFrames() {
    std::vector<irr::u8> frame;
    std::unique_lock<std::mutex> guard(video.lock);
    while (true) {
        video.changed.wait(guard, [] { return video.frameWaiting || video.closing; });
        if (!video.frameWaiting) return;
        frame.swap(video.waiting);
        video.frameWaiting = false;
        video.changed.notify_all();
        guard.unlock();
        const bool written = writeAll(video.frameFd, frame.data(), frame.size());
        guard.lock();
        if (!written) {
            video.failed = true;
            video.changed.notify_all();
            return;
        }
    }
}

// Lets the writer finish what it was handed and end, then closes the pipe.
void stopWriter() {
    {
        std::lock_guard<std::mutex> guard(video.lock);
        video.closing = true;
    }
    video.changed.notify_all();
    if (video.writer.joinable()) video.writer.join();
    if (video.frameFd != -1) close(video.frameFd);
    video.frameFd = -1;
    video.frameWaiting = video.closing = video.failed = false;
}

}  // namespace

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
    video.frameFd = fds[1];
    video.writer = std::thread(writeFrames);
    return "";
}

bool queueVideoFrame(std::vector<irr::u8>& frame) {
    std::unique_lock<std::mutex> guard(video.lock);
    video.changed.wait(guard, [] { return !video.frameWaiting || video.failed; });
    if (video.failed) return false;
    video.waiting.swap(frame);
    video.frameWaiting = true;
    video.changed.notify_all();
    return true;
}

std::string finishVideo() {
    stopWriter();
    const int status = waitChild(video.ffmpegPid);
    video.ffmpegPid = -1;
    if (status == 0) return "";
    if (status == 127) return "ffmpeg could not be run";
    return "ffmpeg failed with exit status " + std::to_string(status);
}

void abandonVideo() {
    // ffmpeg is told to stop first, so that a writer blocked on the pipe fails and ends; then the pipe
    // is closed, so that ffmpeg, which finishes reading before it stops, sees its end.
    if (video.ffmpegPid > 0) kill(video.ffmpegPid, SIGTERM);
    stopWriter();
    if (video.ffmpegPid > 0) endChild(video.ffmpegPid);
    video.ffmpegPid = -1;
}
