// One run-time file, read whole and checked by us (and, for an image read ahead, decoded), as it is
// handed on to the engine.
#pragma once

#include <irrlicht.h>

#include <string>
#include <vector>

#include "loading/file_check.h"

// What became of one file when it was read.
enum class FileState {
    absent,      // no such file: the builder goes on without it, as it would have
    notRegular,  // a directory or another file that cannot be read as a whole
    refused,     // read, but our check refused it (verdict says why)
    checked,     // read and passed; bytes are for the engine's loader to parse
    decoded,     // an image read, checked and decoded by us into size and pixels
};

// A8R8G8B8, the format the engine makes every texture of the stage's images in.
const irr::u32 bytesPerPixel = 4;

// Pixels are A8R8G8B8 (bytes B, G, R, A), level 0 followed by each smaller mipmap level down to 1 by 1,
// as the engine would make them from level 0.
struct CheckedFile {
    const char* path = nullptr;
    bool isModel = false;  // else an image
    FileState state = FileState::absent;
    FileVerdict verdict{Verdict::wellFormed, ""};  // our check's, for a model or a JPEG
    std::string bytes;  // what the engine is to parse: a model's, or an image's that was not decoded here
    std::vector<std::string> textures;  // the textures a model names
    irr::core::dimension2d<irr::u32> size;
    std::vector<irr::u8> pixels;
};

// Reads a regular file whole into bytes. False for a missing file, a directory or a failed read. A
// file that shrank since its size was taken is read as far as it goes.
bool readRegularFile(const char* path, std::string& bytes);

// Whether name ends in .jpg or .jpeg, in any case: the files checkJpeg stands before.
bool isJpegName(const std::string& name);

// Reads file.path and checks it: a model with checkXFile, a JPEG with checkJpeg. With decodeImages,
// an image that passed is decoded too; one our decoder refuses keeps its bytes (state checked), for
// the engine's own loader to try and report.
void readAndCheck(CheckedFile& file, bool decodeImages);

// Decodes a PNG (libpng) or a JPEG already passed by checkJpeg (libjpeg) into file's size and
// pixels, with their mipmap levels. False, with no pixels, for an image that does not decode.
bool decodeImage(const std::string& bytes, CheckedFile& file);
