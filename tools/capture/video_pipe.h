// The video encoder: raw frames piped to ffmpeg, which writes H.264 with the music as AAC.
#pragma once

#include <irrlicht.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

// What the waits below give back when the interrupt flag was set while they waited.
extern const char* const videoInterrupted;

// Empty when a video can be written here; otherwise one line saying why not (no ffmpeg on PATH).
std::string videoEncoderMissing();

// Starts ffmpeg writing to file, which must already exist and be writable, with x264's preset.
// musicFile may be empty for a silent video. Returns an empty string, or one line saying why it could not.
std::string startVideo(const std::string& file, const irr::core::dimension2d<irr::u32>& size, irr::u32 fps,
                       const std::string& preset, const std::string& musicFile);

// Hands one frame (bottom row first, B, G, R, A bytes a pixel, as readBackFrame in app/back_buffer.h fills it) to the writer
// thread, waiting while the frame before is still waiting to be written, and gives back in frame a
// buffer already written, to fill next. Returns an empty string; videoInterrupted when interrupted was
// set while it waited; or why ffmpeg takes no more frames: it has ended, or it has taken nothing for a
// set time (stopped, or writing to a disk that hangs).
std::string queueVideoFrame(std::vector<irr::u8>& frame, const volatile std::sig_atomic_t& interrupted);

// Writes the frames still handed over, closes the pipe and waits for ffmpeg to finish the file. Returns
// an empty string on success; videoInterrupted when interrupted was set while it waited, and then the
// video is still to be ended with endVideoEarly.
std::string finishVideo(const volatile std::sig_atomic_t& interrupted);

// Whether a whole frame has reached ffmpeg.
bool videoHasFrames();

// Ends the video short, within about the time given: the frame being written is finished if ffmpeg
// takes it, the pipe is closed, and ffmpeg finishes the file with the frames it has. True when it did;
// otherwise ffmpeg is killed and the file holds what it wrote, which may not play. False too when no
// video was started.
bool endVideoEarly(std::chrono::milliseconds within);
