// Reading a drawn frame back from OpenGL, and writing it as a PNG still: shared by the show's frame tap
// and the capture program.
#pragma once

#include <irrlicht.h>

#include <string>
#include <vector>

// Reads the back buffer as it lies in the driver: bottom row first, B, G, R, A bytes a pixel, the layout
// llvmpipe keeps, so that it is copied rather than converted. Before endScene it holds the frame being
// drawn; right after, under Xvfb with llvmpipe, still the frame just presented, as the swap copies it to
// the window and leaves it in place (read before and after the swap, the same frames matched in every
// pixel). The front buffer will not do: there it reads back black.
void readBackFrame(const irr::core::dimension2d<irr::u32>& size, std::vector<irr::u8>& bgra);

// Writes bgra (as readBackFrame fills it) to a PNG file of RGB pixels, under a temporary name first so
// that no half-written still is left under the real one. Returns false when it could not be written.
bool writeStill(const std::string& file, const irr::core::dimension2d<irr::u32>& size, const std::vector<irr::u8>& bgra);
