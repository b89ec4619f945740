// The steps of the show that every program running it shares: preparing the stage and drawing one frame
// for a moment of the show clock.
#pragma once

#include <irrlicht.h>

// Makes the preloaded images textures of device's driver, each end title without the largest mipmap
// levels that the window never samples: at its size, or the screen's (readScreenSize) where that is
// larger, which a compositor may give a full-screen window later.
void installStageTextures(irr::IrrlichtDevice* device, const irr::core::dimension2d<irr::u32>& screen);

// Builds every object of the scene, in the order the later builders rely on; the cameras' paths start
// at device time showZeroMs.
void buildStage(irr::u32 showZeroMs);

// Stops the device timer (from here on only the show's frames move it), sets the show clock's zero
// (timeline.startTime), builds the stage at that moment and draws everything once into a frame that is
// never presented; a black frame is presented instead.
void prepareShow();

// Draws the frame for show time showMs into the back buffer without presenting it: the timeline directs
// the scene for that moment, the scene is drawn through the active camera, then the titles over it. The
// capture program reads the picture back at this point.
void composeFrameAt(irr::u32 showMs);

// composeFrameAt for the device timer's present value.
void composeFrame();

// The two below serve the unit tests and the benchmark, which drive the stage on a stopped timer of their
// own; they stay here, beside composeFrame, so that those programs draw and animate exactly as the show does.

// Draws one frame and presents it: composeFrame, then endScene.
void drawFrame();

// Sets the stopped device timer to ms (never backwards) and lets the scene manager animate every node,
// as drawAll does at the start of a frame.
void animateAt(irr::u32 ms);
