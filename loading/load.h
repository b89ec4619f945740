// The one way the builders load a run-time file: a model or a texture, checked by us before the
// engine parses it, so that a missing or damaged file costs only its own object and the show goes on.
#pragma once

#include <irrlicht.h>

// The engine's animated mesh for path, or null when the file is missing, not a regular file, refused
// by checkXFile (or names a JPEG texture checkJpeg refuses), or not read by the engine. Each of these
// but a missing file is named in one line to the user.
irr::scene::IAnimatedMesh* loadModel(irr::IrrlichtDevice* device, const char* path);

// The engine's texture for path, or null as for loadModel. A JPEG passes checkJpeg first; a PNG goes
// to the engine as it is, as libpng reports every inconsistency through the error path the engine
// handles. An image the preload decoded is already a texture and is taken as it is.
irr::video::ITexture* loadTexture(irr::IrrlichtDevice* device, const char* path);
