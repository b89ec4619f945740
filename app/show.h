// The steps of the show that every program running it shares: building the stage and drawing one frame.
#pragma once

#include <irrlicht.h>

// Builds every object of the scene, in the order the later builders rely on.
void buildStage();

// Draws one frame into the back buffer without presenting it: the scene through the active camera,
// then the timeline's changes and titles. The capture program reads the picture back at this point.
void composeFrame();

// Draws one frame and presents it: composeFrame, then endScene.
void drawFrame();

// Sets the stopped device timer to ms (never backwards) and lets the scene manager animate every node,
// as drawAll does at the start of a frame.
void animateAt(irr::u32 ms);
