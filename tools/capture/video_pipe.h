// The video encoder: raw RGB frames piped to ffmpeg, which writes H.264 with the music as AAC.
#pragma once

#include <irrlicht.h>

#include <string>

extern const char* const ffmpegProgram;

// Starts ffmpeg writing to file, which must already exist and be writable. musicFile may be empty
// for a silent video. Returns an empty string, or one line saying why it could not.
std::string startVideo(const std::string& file, const irr::core::dimension2d<irr::u32>& size, irr::u32 fps,
                       const std::string& musicFile);

// Hands one frame (top row first, RGB, 3 bytes a pixel) to ffmpeg. False when ffmpeg has stopped taking them.
bool writeVideoFrame(const irr::u8* rgb, size_t bytes);

// Closes the pipe and waits for ffmpeg to finish the file. Returns an empty string on success.
std::string finishVideo();

// Stops ffmpeg at once, for a capture that failed; the caller removes the file.
void abandonVideo();
