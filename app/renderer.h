// Which OpenGL implementation draws the show: some engine defaults cost far more on a software
// rasteriser than on graphics hardware, and the stage adapts to it.
#pragma once

// True when the driver is OpenGL and Mesa's software rasteriser, llvmpipe, runs it.
bool drawnBySoftwareRasteriser();
