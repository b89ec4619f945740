// quillmoor-capture: renders the show at a fixed frame rate, frame-exact however slow the machine,
// into an H.264 video with its music, or into PNG stills of chosen show times.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/back_buffer.h"
#include "app/device.h"
#include "app/display_loss.h"
#include "app/screen_size.h"
#include "app/show.h"
#include "app/window_size.h"
#include "loading/preload.h"
#include "loading/run_files.h"
#include "stage/stage.h"
#include "timeline/timeline.h"
#include "tools/capture/frame_times.h"
#include "tools/capture/options.h"
#include "tools/capture/private_display.h"
#include "tools/capture/progress.h"
#include "tools/capture/system.h"
#include "tools/capture/video_pipe.h"

namespace fs = std::filesystem;

namespace {

const char* const programName = "quillmoor-capture";
const char* const runFolderName = "assets";  // beside the program file, as the build lays it out
// Names the run folder instead, for an installed copy whose launcher prepares one.
const char* const runFolderVariable = "QUILLMOOR_RUN_FOLDER";
// Any fixed seed makes the particles repeat from capture to capture; this is the engine's own default.
const irr::s32 randomSeed = 0x0f0f0f0f;
// How long ffmpeg is given to finish a video cut short: an interrupt must end the capture within a
// second; a lost display leaves time for the slowest preset to write out the frames it holds.
const std::chrono::milliseconds interruptedVideoEnd(500);
const std::chrono::milliseconds lostDisplayVideoEnd(10000);

volatile std::sig_atomic_t interrupted = 0;
std::string partialVideo;  // the video's temporary name while it is being written
std::string stillFolder;   // where the stills go, when stills are captured

enum ExitCode { exitDone = 0, exitFailed = 1, exitBadOption = 2 };

int fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", programName, message.c_str());
    return exitFailed;
}

void noteInterrupt(int) { interrupted = 1; }

void removePartialVideo() {
    if (!partialVideo.empty()) std::remove(partialVideo.c_str());
    partialVideo.clear();
}

std::string runFolder() {
    if (const char* named = std::getenv(runFolderVariable); named && *named) return named;
    return (fs::path(programFolder()) / runFolderName).string();
}

// quillmoor.mp4 is written as quillmoor.partial.mp4 until ffmpeg has finished it.
std::string partialName(const fs::path& file) {
    return (file.parent_path() / (file.stem().string() + ".partial" + file.extension().string())).string();
}

std::string stillName(const std::string& folder, irr::u32 ms) {
    char name[48];
    // Unqualified: on Windows the engine's headers make snprintf a macro for the C runtime's own.
    snprintf(name, sizeof name, "still-%u.%03u.png", ms / 1000, ms % 1000);
    return (fs::path(folder) / name).string();
}

// A video cut short keeps the frames that reached ffmpeg, as the partial file, finished by ffmpeg where it
// could in the time given. Returns the end of the line that tells where, or that none was written.
std::string keepPartialVideo(std::chrono::milliseconds within) {
    const bool anyFrame = videoHasFrames();
    const bool finished = endVideoEarly(within);
    if (!anyFrame) {
        removePartialVideo();
        return "; no video written";
    }
    const std::string kept = partialVideo;
    partialVideo.clear();
    return finished ? "; the video so far is in " + kept
                    : "; ffmpeg could not finish the video in time: what it wrote is in " + kept + " (it may not play)";
}

// The display went away: nothing can be drawn there any more. What was written is kept and named; the
// private display, if it was ours, is ended.
void endOnLostDisplay(const char* displayName) {
    std::string message = std::string("the display ") + displayName + " was lost";
    if (!partialVideo.empty()) message += keepPartialVideo(lostDisplayVideoEnd);
    if (!stillFolder.empty()) message += "; the stills written so far are in " + stillFolder;
    stopPrivateDisplay();
    if (isatty(STDERR_FILENO)) std::fputc('\n', stderr);  // ends the progress bar's line
    fail(message);
}

// Opens the show's device, with a quieter log than the show's.
std::string openDevice(const irr::core::dimension2d<irr::u32>& size) {
    irr::IrrlichtDevice* device = openShowDevice(size, nullptr);
    if (!device) return "cannot open a " + std::to_string(size.Width) + "x" + std::to_string(size.Height) +
                        " OpenGL window on display " + (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
    device->getLogger()->setLogLevel(irr::ELL_WARNING);
    useDevice(device);
    device->setWindowCaption(L"Quillmoor");
    return "";
}

// The frames to capture: every frame to the show's end for a video, up to the last still otherwise.
struct Job {
    irr::core::dimension2d<irr::u32> size;
    irr::u32 fps = 60;
    bool video = true;
    std::string stillFolder;
    std::vector<irr::u32> stillTimesMs;
    irr::u32 untilMs = 0;  // 0: to the show's end
    std::string preset;
};

// The stills that fall on frame n, by their files' names.
std::vector<std::string> stillsOnFrame(const Job& job, irr::u32 frame) {
    std::vector<std::string> files;
    for (irr::u32 ms : job.stillTimesMs)
        if (frameNearestMs(ms, job.fps) == frame) files.push_back(stillName(job.stillFolder, ms));
    return files;
}

// Prepares the stage as the show does and draws it frame by frame for the show clock's moments. Returns
// an empty string, or what went wrong; framesDone counts the frames drawn.
std::string runShow(const Job& job, irr::u32& framesDone) {
    stage.device->getRandomizer()->reset(randomSeed);
    // The images decoded and their mipmaps made as the show makes them, so that the capture shows
    // what the show shows on every driver.
    startPreload(0);
    installStageTextures(stage.device, readScreenSize());
    closeScreenConnection();
    prepareShow();

    const irr::u32 lastFrame = !job.video      ? frameNearestMs(job.stillTimesMs.back(), job.fps)
                               : job.untilMs ? frameNearestMs(job.untilMs, job.fps)
                                             : frameNearestMs(showLength, job.fps) + 1;
    startProgress(lastFrame + 1);
    std::vector<irr::u8> pixels;  // the frame as read back (app/back_buffer.h), for the video or the stills
    std::vector<irr::u8> drawnPixels;  // a video frame at the size drawn, where it differs
    framesDone = 0;
    for (irr::u32 frame = 0; !timeline.quitRequested && ((job.video && !job.untilMs) || frame <= lastFrame); ++frame) {
        if (interrupted) return videoInterrupted;
        // Pumps the window's events as the show's loop does; a stopped timer does not move in it.
        if (!stage.device->run()) return "the window was closed";
        const std::vector<std::string> stills = job.video ? std::vector<std::string>() : stillsOnFrame(job, frame);
        const bool wanted = job.video || !stills.empty();
        skipPixels(!wanted);
        composeFrameAt(frameTimeMs(frame, job.fps));
        // The window as it is drawn: a compositor may have resized it (weston gives a full-screen window
        // its output's size). A still keeps that size; the video keeps the size it began with, scaled.
        const irr::core::dimension2d<irr::u32> drawn = stage.driver->getCurrentRenderTargetSize();
        if (job.video && drawn == job.size) {
            readBackFrame(job.size, pixels);
        } else if (job.video) {
            readBackFrame(drawn, drawnPixels);
            scaleFrame(drawnPixels, drawn, pixels, job.size);
        } else if (wanted) {
            readBackFrame(drawn, pixels);
        }
        stage.driver->endScene();
        if (job.video) {
            const std::string error = queueVideoFrame(pixels, interrupted);
            if (!error.empty()) return error;
        }
        for (const std::string& file : stills)
            if (!writeStill(file, drawn, pixels)) return "cannot write " + file;
        framesDone = frame + 1;
        showProgress(framesDone);
    }
    if (!job.video && framesDone <= lastFrame) {
        char end[96];
        snprintf(end, sizeof end, "the show ended at %.3f s, before the still at %.3f s",
                 frameTimeMs(framesDone - 1, job.fps) / 1000.0, job.stillTimesMs.back() / 1000.0);
        return end;
    }
    return "";
}

// Everything that can be checked before the window opens: the run folder, the size, ffmpeg, the output.
std::string prepare(const CaptureOptions& options, Job& job, std::string& videoFile) {
    const fs::path startFolder = fs::current_path();
    job.fps = options.fps;
    job.preset = options.preset;
    job.video = options.stillTimesMs.empty();
    job.stillTimesMs = options.stillTimesMs;
    job.untilMs = options.untilMs;

    const std::string folder = runFolder();
    std::error_code entered;
    fs::current_path(folder, entered);
    if (entered) return "cannot enter the run folder " + folder + " (build the project first)";
    job.size = options.size.Width ? options.size : readWindowSize();
    if (!windowSizeUsable(job.size))
        return "cannot capture a " + std::to_string(job.size.Width) + "x" + std::to_string(job.size.Height) +
               " window: each side must be 1 to " + std::to_string(maxWindowSide) + " pixels (see " + settingsFile + ")";

    if (!job.video) {
        job.stillFolder = (startFolder / (options.output.empty() ? "." : options.output)).string();
        stillFolder = job.stillFolder;
        std::error_code error;
        fs::create_directories(job.stillFolder, error);
        if (!fs::is_directory(job.stillFolder) || access(job.stillFolder.c_str(), W_OK) != 0)
            return "cannot write stills into " + job.stillFolder;
        return "";
    }
    if (const std::string missing = videoEncoderMissing(); !missing.empty()) return missing;
    videoFile = (startFolder / (options.output.empty() ? defaultVideoFile : options.output)).string();
    if (fs::is_directory(videoFile)) return "cannot write " + videoFile + ": it is a folder";
    partialVideo = partialName(videoFile);
    std::FILE* probe = std::fopen(partialVideo.c_str(), "wb");
    if (!probe) {
        partialVideo.clear();
        return "cannot write " + videoFile + ": " + std::strerror(errno);
    }
    std::fclose(probe);
    return "";
}

std::string capture(const Job& job, const std::string& videoFile, irr::u32& framesDone) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        const std::string error = startPrivateDisplay(job.size);
        if (!error.empty()) return error;
    }
    std::string error = openDevice(job.size);
    if (error.empty() && job.video) {
        const bool music = access(musicFile, R_OK) == 0;
        if (!music) std::fprintf(stderr, "%s: no %s in the run folder: the video will be silent\n", programName, musicFile);
        error = startVideo(partialVideo, job.size, job.fps, job.preset, music ? fs::absolute(musicFile).string() : "");
    }
    if (error.empty()) error = runShow(job, framesDone);
    endProgress(framesDone);
    if (error.empty() && job.video) error = finishVideo(interrupted);
    if (!error.empty() && job.video) error += keepPartialVideo(interruptedVideoEnd);
    if (error.empty() && job.video && std::rename(partialVideo.c_str(), videoFile.c_str()) != 0)
        error = "cannot rename " + partialVideo + " to " + videoFile + "; the video is in " + partialVideo;
    partialVideo.clear();
    if (stage.device) stage.device->drop();
    useDevice(nullptr);
    stopPrivateDisplay();
    return error;
}

}  // namespace

int main(int argc, char** argv) {
    CaptureOptions options;
    const std::string optionError = parseOptions(argc, argv, options);
    if (!optionError.empty()) {
        std::fprintf(stderr, "%s: %s\n", programName, optionError.c_str());
        return exitBadOption;
    }
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return exitDone;
    }
    catchInterrupts(noteInterrupt);
    std::atexit(removePartialVideo);
    endOnDisplayLoss(endOnLostDisplay);

    Job job;
    std::string videoFile;
    std::string error = prepare(options, job, videoFile);
    irr::u32 framesDone = 0;
    if (error.empty()) error = capture(job, videoFile, framesDone);
    const double seconds = progressSeconds();
    if (!error.empty()) return fail(error);
    std::fprintf(stderr, "%s: wrote %s: %u frames at %u fps (%.3f s of show) in %.1f s, %.1f frames/s\n",
                 programName, job.video ? videoFile.c_str() : job.stillFolder.c_str(), framesDone, job.fps,
                 frameTimeMs(framesDone - 1, job.fps) / 1000.0, seconds, framesDone / seconds);
    return exitDone;
}
