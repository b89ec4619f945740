// The steps of the show that every program running it shares: building the stage and drawing one frame.
#pragma once

// Builds every object of the scene, in the order the later builders rely on.
void buildStage();

// Draws one frame: the scene through the active camera, then the timeline's changes and titles.
void drawFrame();
