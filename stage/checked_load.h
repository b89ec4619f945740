// Loading models and JPEG textures only after a check of our own, because the engine's .X and JPEG
// loaders trust the file and can crash or run away on a damaged one; the show then goes on without it.
#pragma once

#include <irrlicht.h>

#include <string>
#include <vector>

// What a check makes of a file: taken, or refused with the reason in a few words.
enum class Verdict { wellFormed, unsupported, damaged };

struct FileVerdict {
    Verdict verdict;
    std::string why;  // empty when well-formed
};

// The engine's animated mesh for path, or null when the file is missing, not a regular file, refused
// by checkXFile, or not read by the engine. Each of these is named in one line on stderr.
irr::scene::IAnimatedMesh* loadCheckedModel(const char* path);

// The engine's texture for a JPEG file, or null as for loadCheckedModel. (The PNG loader needs no such
// guard: libpng reports every inconsistency through the error path that the engine handles.)
irr::video::ITexture* loadCheckedJpeg(const char* path);

// Refuses a .X file (text or binary) only where the engine's loader would read or write outside its
// buffer or arrays, allocate without bound, loop without end, or build meshes from a half-read file.
// A compressed .X is unsupported. When textures is given, it receives the texture file names.
FileVerdict checkXFile(const std::string& bytes, std::vector<std::string>* textures = nullptr);

// Refuses a JPEG whose marker segments, scans or end marker do not lie inside the file, which libjpeg
// would then read past, or whose picture the engine cannot hold; one libjpeg cannot decode is unsupported.
FileVerdict checkJpeg(const std::string& bytes);

