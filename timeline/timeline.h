// The timeline: runs once per frame and directs the scene by the show clock.
#pragma once

#include <irrlicht.h>

// Loads the three end-title images; the first step of building the stage.
void loadTitleTextures();

// Effect cues, titles, camera cuts, the end of the show and the scroll, for the current frame.
void updateTimeline();

// The smoke and tree cues and what follows them; called by updateTimeline with its show clock (ms).
void updateEffectCues(irr::u32 elapsed);

// Puts the timeline and the cues back to the state of a show that has not started.
// Only for tests, which run many shows in one process.
void resetTimelineForTesting();
void resetEffectCuesForTesting();
