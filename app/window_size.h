// Reads the window size from "resolution.txt" in the working directory.
#pragma once

#include <irrlicht.h>

// Width and height from the file's first line; whatever cannot be read is 0. Never fails.
irr::core::dimension2d<irr::u32> readWindowSize();
