// Which OpenGL implementation draws the show: some engine defaults cost far more on a software
// rasteriser than on graphics hardware, and the stage adapts to it.
#pragma once

// True when the driver is OpenGL and one of Mesa's software rasterisers, llvmpipe or softpipe, runs it.
bool drawnBySoftwareRasteriser();

// On a software rasteriser, lets the engine rather than the driver make each new texture's mipmaps:
// llvmpipe makes them through its own drawing machinery, at a cost of about 75 ms the first time.
void chooseMipmapMakerForRenderer();

// Waits until the driver has finished every drawing command given so far (nothing to wait for on the
// null driver).
void waitForRenderer();
