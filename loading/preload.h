// Reading, checking and decoding every run-time file of the stage ahead of the builders (on helper
// threads while the device opens, or before it opens), then, on the main thread, making the decoded
// images into textures under their own names, so that the builders' loads find them ready.
#pragma once

#include <irrlicht.h>

#include <vector>

#include "loading/checked_file.h"

// An image of which the window may need less than the file holds: its texture is made without the
// largest mipmap levels that levelsUnneeded names for its size, each side 2^levels times smaller.
struct SmallerImage {
    const char* path;
    LevelsUnneeded levelsUnneeded;
};

// Starts reading every stage file from the working directory on helperThreads threads, or, with 0,
// reads them all on the calling thread before returning. Images named in smaller are made smaller so.
void startPreload(unsigned helperThreads, const std::vector<SmallerImage>& smaller = {});

// Reads on the calling thread what the helpers have not yet begun, then waits for them. Safe to call at
// any time, and more than once.
void finishPreload();

// Finishes the preload, then makes every decoded image a texture of device's driver under the name its
// own load would give it, with the mipmap levels already made; frees the pixels, and hands back to the
// system the pages of the engine's own copy of each image, which it never reads again.
void installPreloadedTextures(irr::IrrlichtDevice* device);

// How many times smaller, along each side, the texture made of the image at path is than the image in
// the file: 1, or a power of two for an image made smaller by installPreloadedTextures.
irr::u32 textureReduction(const char* path);

// The file at path as the preload left it, handed over (its bytes move out); or, when path was not
// read ahead (as in a program that never started a preload), read and checked now, undecoded.
CheckedFile takeCheckedFile(const char* path, bool isModel);

// Forgets every file read ahead, so that later loads read from the disk again.
void clearPreload();

// Starts a preload and finishes it on every way out of the scope that holds it.
struct PreloadScope {
    PreloadScope(unsigned helperThreads, const std::vector<SmallerImage>& smaller) {
        startPreload(helperThreads, smaller);
    }
    ~PreloadScope() { finishPreload(); }
    PreloadScope(const PreloadScope&) = delete;
    PreloadScope& operator=(const PreloadScope&) = delete;
};
