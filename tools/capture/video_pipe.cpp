// Pipes frames to ffmpeg: libx264 at a visually lossless quality, yuv420p so that every player takes it,
// and the music muxed as AAC from the first frame on.
#include "tools/capture/video_pipe.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "tools/capture/child_process.h"

const char* const ffmpegProgram = "ffmpeg";

namespace {

const char* const videoQuality = "18";  // x264 constant rate factor: 18 looks like the source
const char* const videoPreset = "medium";
const char* const audioBitrate = "192k";
// yuv420p halves the chroma resolution, so both sides must be even: an odd side gets one black row or column.
const char* const evenSizeFilter = "pad=ceil(iw/2)*2:ceil(ih/2)*2";

pid_t ffmpegPid = -1;
int frameFd = -1;

}  // namespace

std::string startVideo(const std::string& file, const irr::core::dimension2d<irr::u32>& size, irr::u32 fps,
                       const std::string& musicFile) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe to ffmpeg could be made";
    std::vector<std::string> argv = {ffmpegProgram, "-hide_banner", "-loglevel", "error", "-y",
                                     "-f", "rawvideo", "-pix_fmt", "rgb24",
                                     "-video_size", std::to_string(size.Width) + "x" + std::to_string(size.Height),
                                     "-framerate", std::to_string(fps), "-i", "pipe:0"};
    if (!musicFile.empty()) argv.insert(argv.end(), {"-i", musicFile, "-map", "0:v", "-map", "1:a"});
    argv.insert(argv.end(), {"-vf", evenSizeFilter, "-c:v", "libx264", "-preset", videoPreset, "-crf", videoQuality,
                             "-pix_fmt", "yuv420p"});
    if (!musicFile.empty()) argv.insert(argv.end(), {"-c:a", "aac", "-b:a", audioBitrate});
    argv.insert(argv.end(), {"-movflags", "+faststart", file});

    ffmpegPid = startChild(argv, fds[0], -1, false);
    close(fds[0]);
    if (ffmpegPid == -1) {
        close(fds[1]);
        return "ffmpeg could not be started";
    }
    frameFd = fds[1];
    return "";
}

bool writeVideoFrame(const irr::u8* rgb, size_t bytes) {
    while (bytes > 0) {
        const ssize_t written = write(frameFd, rgb, bytes);
        if (written < 0 && errno == EINTR) return false;  // a signal: the caller looks at why
        if (written <= 0) return false;
        rgb += written;
        bytes -= size_t(written);
    }
    return true;
}

std::string finishVideo() {
    close(frameFd);
    frameFd = -1;
    const int status = waitChild(ffmpegPid);
    ffmpegPid = -1;
    if (status == 0) return "";
    if (status == 127) return "ffmpeg could not be run";
    return "ffmpeg failed with exit status " + std::to_string(status);
}

void abandonVideo() {
    if (frameFd != -1) close(frameFd);
    frameFd = -1;
    if (ffmpegPid > 0) endChild(ffmpegPid);
    ffmpegPid = -1;
}
