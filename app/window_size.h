// Reads the window size from "resolution.txt" in the working directory.
#pragma once

#include <irrlicht.h>

// Larger sides than this are beyond OpenGL's usual viewport limit, and X itself cannot represent
// sizes past 16 bits: it truncates or rejects them, or the engine crashes on them.
const irr::u32 maxWindowSide = 16384;  // pixels

// Width and height from the file's first line; whatever cannot be read is 0. Never fails.
irr::core::dimension2d<irr::u32> readWindowSize();

// True when both sides are 1 to maxWindowSide pixels: a window the show can ask for.
bool windowSizeUsable(const irr::core::dimension2d<irr::u32>& size);
