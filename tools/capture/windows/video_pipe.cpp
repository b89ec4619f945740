// The Windows build of the capture writes stills only: its videos are made by the Linux build, which
// runs ffmpeg as a child process. Every video call says so.
#include "tools/capture/video_pipe.h"

namespace {
const char* const stillsOnly = "this Windows build of the capture writes stills only (--stills); videos are made on Linux";
}

const char* const videoInterrupted = "interrupted";

std::string videoEncoderMissing() { return stillsOnly; }

std::string startVideo(const std::string&, const irr::core::dimension2d<irr::u32>&, irr::u32, const std::string&,
                       const std::string&) {
    return stillsOnly;
}

std::string queueVideoFrame(std::vector<irr::u8>&, const volatile std::sig_atomic_t&) { return stillsOnly; }

std::string finishVideo(const volatile std::sig_atomic_t&) { return stillsOnly; }

bool videoHasFrames() { return false; }

bool endVideoEarly(std::chrono::milliseconds) { return false; }
