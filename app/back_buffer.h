// Reading a composed frame back from OpenGL's back buffer before it is presented, and writing it as a
// PNG still: shared by the show's frame tap and the capture program.
#pragma once

#include <irrlicht.h>

#include <string>
#include <vector>

// Reads the back buffer of the current frame (before endScene presents it) into rgb, top row first.
// The front buffer will not do: under Xvfb with Mesa's llvmpipe it reads back black.
void readBackBuffer(const irr::core::dimension2d<irr::u32>& size, std::vector<irr::u8>& rgb);

// Writes rgb (as readBackBuffer fills it) to a PNG file, under a temporary name first so that no
// half-written still is left under the real one. Returns false when it could not be written.
bool writeStill(const std::string& file, const irr::core::dimension2d<irr::u32>& size, std::vector<irr::u8>& rgb);
