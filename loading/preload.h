// Reading, checking and decoding every run-time file of the stage ahead of the builders (before the
// device opens, or on helper threads while it opens), then, on the main thread, making the decoded
// images into textures under their own names, so that the builders' loads find them ready.
#pragma once

#include <irrlicht.h>

#include "loading/checked_file.h"

// Starts reading every stage file from the working directory on helperThreads threads, or, with 0,
// reads them all on the calling thread before returning.
void startPreload(unsigned helperThreads);

// Waits for the helpers to finish. Safe to call at any time, and more than once.
void finishPreload();

// Has the texture made of the image at path leave out its largest mipmap levels, for an image never drawn
// large enough to sample them: its top is then the level that many halvings down (or the 1 by 1 level,
// for a smaller image). Asked after the preload starts and before installPreloadedTextures.
void leaveOutTopLevels(const char* path, irr::u32 levels);

// Waits for the helpers, then makes every decoded image a texture of device's driver under the name its
// own load would give it, with the mipmap levels already made, and frees the pixels.
void installPreloadedTextures(irr::IrrlichtDevice* device);

// How many of its largest levels the texture made of the image at path left out: 0 when none, or when the
// preload did not make that texture.
irr::u32 topLevelsLeftOut(const char* path);

// The file at path as the preload left it, handed over (its bytes move out); or, when path was not
// read ahead (as in a program that never started a preload), read and checked now, undecoded.
CheckedFile takeCheckedFile(const char* path, bool isModel);

// Forgets every file read ahead, so that later loads read from the disk again.
void clearPreload();

// Starts a preload and waits for it on every way out of the scope that holds it.
struct PreloadScope {
    explicit PreloadScope(unsigned helperThreads) { startPreload(helperThreads); }
    ~PreloadScope() { finishPreload(); }
    PreloadScope(const PreloadScope&) = delete;
    PreloadScope& operator=(const PreloadScope&) = delete;
};
