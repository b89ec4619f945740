// Reading, checking and decoding every run-time file of the stage ahead of the builders (before the
// device opens, or on helper threads while it opens), then, on the main thread, making the decoded
// images into textures under their own names, so that the builders' loads find them ready.
#pragma once

#include <irrlicht.h>

#include "stage/checked_load.h"

#include <string>
#include <vector>

// What became of one file when it was read ahead.
enum class PreloadState {
    absent,      // no such file: the builder goes on without it, as it would have
    notRegular,  // a directory or another file that cannot be read as a whole
    damaged,     // read, but our check refused it, or (images) it did not decode
    ready,       // read, checked and (images) decoded
};

// One run-time file as the helpers left it. Pixels are A8R8G8B8 (bytes B, G, R, A), level 0 followed
// by each smaller mipmap level down to 1 by 1, as the engine would make them from level 0.
struct PreloadedFile {
    const char* path = nullptr;
    bool isModel = false;  // else an image
    PreloadState state = PreloadState::absent;
    FileVerdict verdict{Verdict::wellFormed, ""};  // our check's, for a model or a JPEG
    std::string bytes;  // what the engine is to parse: a model's, or an image's that was not decoded here
    std::vector<std::string> textures;  // the textures a model names
    irr::core::dimension2d<irr::u32> size;
    std::vector<irr::u8> pixels;
};

// Reads a regular file whole into bytes. False for a missing file, a directory or a failed read. A
// file that shrank since its size was taken is read as far as it goes.
bool readRegularFile(const char* path, std::string& bytes);

// Decodes a PNG (libpng) or a JPEG already passed by checkJpeg (libjpeg) into file's size and
// pixels, with their mipmap levels. False, with no pixels, for an image that does not decode.
bool decodeImage(const std::string& bytes, PreloadedFile& file);

// Starts reading every stage file from the working directory on helperThreads threads, or, with 0,
// reads them all on the calling thread before returning.
void startPreload(unsigned helperThreads);

// Waits for the helpers to finish. Safe to call at any time, and more than once.
void finishPreload();

// Waits for the helpers, then makes every decoded image a texture of the stage's driver under the name its own
// load would give it, with the mipmap levels already made, and frees the pixels.
void installPreloadedTextures();

// The file as read ahead, or null when path was not read ahead (as in a program that never started
// a preload). Only after finishPreload or installPreloadedTextures.
PreloadedFile* findPreloaded(const char* path);

// Forgets every file read ahead, so that later loads read from the disk again.
void clearPreload();

// Starts a preload and waits for it on every way out of the scope that holds it.
struct PreloadScope {
    explicit PreloadScope(unsigned helperThreads) { startPreload(helperThreads); }
    ~PreloadScope() { finishPreload(); }
    PreloadScope(const PreloadScope&) = delete;
    PreloadScope& operator=(const PreloadScope&) = delete;
};
