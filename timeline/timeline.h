// The timeline: runs once per frame and directs the scene by the show clock. Its times, and all of its
// state, are here.
#pragma once

#include <irrlicht.h>

#include <vector>

#include "loading/preload.h"

// Moments of the show clock, in ms; an event is due once the clock is strictly past its moment.
// The camera cuts keep to the music's grid: cut k is due past k times the interval.
const irr::u32 cameraCutInterval = 2000;
const irr::u32 smokeCueTime = 12000;
const irr::u32 treeCueTime = 19000;
const irr::u32 titleDueTime = 30000;
const irr::u32 partyDueTime = 35000;
const irr::u32 creditsDueTime = 40000;
const irr::u32 showLength = 50000;

// The effect cues' state: each cue is latched by its flag and remembers when it fired.
struct EffectCues {
    bool smokeStarted = false;
    irr::u32 smokeStartedAt = 0;
    bool heroRed = false;  // the fade has reached pure red, and the hero is left alone from then on
    bool treeRevealed = false;
    irr::u32 treeRevealedAt = 0;
};

// The show clock's zero, the quit flag, and what the timeline remembers from frame to frame. One
// instance; a show that has not started is Timeline{}.
struct Timeline {
    irr::u32 startTime = 0;      // device timer (ms) when the music started: the show clock's zero
    bool quitRequested = false;  // set by Escape or by the end of the show; the frame loop stops at its next test
    irr::u32 lastCutBeat = 0;    // grid index of the last camera cut: 0 before the first
    irr::u32 lastScrollTime = 0; // show clock (ms)
    bool titleShown = false;
    bool partyShown = false;
    bool creditsShown = false;
    EffectCues cues;
};

extern Timeline timeline;

// The end-title images as a window of the given size draws them: each with the largest mipmap levels
// that its drawing there never samples left out, for the preload to make its texture without them.
std::vector<SmallerImage> titleImagesForWindow(const irr::core::dimension2d<irr::u32>& window);

// Loads the three end-title images; the first step of building the stage.
void loadTitleTextures();

// Directs the scene for the frame about to be drawn, by the device timer: effect cues, which titles are
// due, camera cuts, the end of the show and the scroll. Called before the scene is drawn, so that the
// frame shows what its moment asks for.
void updateTimeline();

// Draws the titles that are due over the drawn scene.
void drawTitles();

// The smoke and tree cues and what follows them; called by updateTimeline with its show clock (ms).
void updateEffectCues(irr::u32 elapsed);

// The fade of the hero from white to red, by the time since the smoke cue (ms): 0 white to 255 red.
irr::f32 heroFadeLevel(irr::u32 sinceCueMs);

// Draws everything the show will ever draw (the scene from both cameras, a burst of smoke, the tree at
// full size, every title) into the back buffer at the device timer's present moment and waits for the
// driver to finish, without presenting it, so that no texture, mesh, particle buffer or drawing state is
// first used while the show runs. The smoke is born from device time smokeFromMs, before the present; the
// effects and the active camera are left as built, and nothing has moved but the cameras onto their paths.
void rehearseShow(irr::u32 smokeFromMs);

// Shows every effect at its fullest for the rehearsal (shown), or puts each back as it was built.
void stageEveryEffect(bool shown);
