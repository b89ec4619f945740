// The progress bar on stderr: frames done, rendering speed and the time left.
#pragma once

#include <irrlicht.h>

// Starts timing a capture of about totalFrames frames.
void startProgress(irr::u32 totalFrames);

// Reports that framesDone frames are finished; redraws the bar now and then.
void showProgress(irr::u32 framesDone);

// Ends the bar's line. Returns the rendering speed over the whole capture, in frames per second.
double endProgress(irr::u32 framesDone);

// Seconds since startProgress.
double progressSeconds();
