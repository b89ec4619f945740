// The video encoder: raw frames piped to ffmpeg, which writes H.264 with the music as AAC.
#pragma once

#include <irrlicht.h>

#include <string>
#include <vector>

// Empty when a video can be written here; otherwise one line saying why not (no ffmpeg on PATH).
std::string videoEncoderMissing();

// Starts ffmpeg writing to file, which must already exist and be writable, with x264's preset.
// musicFile may be empty for a silent video. Returns an empty string, or one line saying why it could not.
std::string startVideo(const std::string& file, const irr::core::dimension2d<irr::u32>& size, irr::u32 fps,
                       const std::string& preset, const std::string& musicFile);

// Hands one frame (bottom row first, B, G, R, A bytes a pixel, as readBackFrame in app/back_buffer.h
// fills it) to the writer thread, waiting while the frame before is still waiting to be written, and
// gives back in frame a buffer already written, to fill next. False when ffmpeg has stopped taking frames.
bool queueVideoFrame(std::vector<irr::u8>& frame);

// Writes the frames still handed over, closes the pipe and waits for ffmpeg to finish the file.
// Returns an empty string on success.
std::string finishVideo();

// Stops ffmpeg at once, for a capture that failed; the caller removes the file.
void abandonVideo();
