// The Windows build of the capture writes stills only: its videos are made by the Linux build, which
// runs ffmpeg as a child process. Every video call says so.
#include "tools/capture/video_pipe.h"

namespace {
const char* const stillsOnly = "this Windows build of the capture writes stills only (--stills); videos are made on Linux";
}

std::string videoEncoderMissing() { return stillsOnly; }

std::string startVideo(const std::string&, const irr::core::dimension2d<irr::u32>&, irr::u32, const std::string&,
                       const std::string&) {
    return stillsOnly;
}

bool queueVideoFrame(std::vector<irr::u8>&) { return false; }

std::string finishVideo() { return stillsOnly; }

void abandonVideo() {}
