// Loading models and JPEG textures only after a check of our own, because the engine's .X and JPEG
// loaders trust the file and can crash or run away on a damaged one; the show then goes on without it.
#pragma once

#include <irrlicht.h>

#include <string>

// The engine's animated mesh for path, or null when the file is missing, not a regular file, or not a
// well-formed text .X file. A damaged file is named in one line on stderr.
irr::scene::IAnimatedMesh* loadCheckedModel(const char* path);

// The engine's texture for a JPEG file, or null as for loadCheckedModel. (The PNG loader needs no such
// guard: libpng reports every inconsistency through the error path that the engine handles.)
irr::video::ITexture* loadCheckedJpeg(const char* path);

// True when bytes are a text .X file whose every count, index and nesting the engine's loader can
// follow without leaving its arrays: the conditions that the loader itself does not test.
bool xFileIsWellFormed(const std::string& bytes);

// True when bytes are a JPEG whose marker segments, scan data and end marker all lie inside the file,
// with table segments of the exact length libjpeg reads and a picture of a size a texture can have.
bool jpegIsWellFormed(const std::string& bytes);
