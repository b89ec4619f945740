// The timeline: runs once per frame and directs the scene by the show clock. Its times, and all of its
// state, are here.
#pragma once

#include <irrlicht.h>

// Moments of the show clock, in ms; an event is due once the clock is strictly past its moment.
// The camera cuts keep to the music's grid: cut k is due past k times the interval.
const irr::u32 cameraCutInterval = 2000;
const irr::u32 smokeCueTime = 12000;
const irr::u32 treeCueTime = 19000;
const irr::u32 titleDueTime = 30000;
const irr::u32 partyDueTime = 35000;
const irr::u32 creditsDueTime = 40000;
const irr::u32 showLength = 50000;

// The tree's scale once grown, which the tree cue reaches one second after its moment. Double, so the
// growth is rounded to a float once, at the end.
const irr::f64 treeFullScale = 0.2;

// The effect cues' state: each cue is latched by its flag. What follows a cue is counted from the cue's
// own moment on the show clock, not from the frame that noticed it, so that every frame rate shows the
// same picture at the same moment.
struct EffectCues {
    bool smokeStarted = false;
    bool heroRed = false;  // the fade has reached pure red, and the hero is left alone from then on
    bool treeRevealed = false;
};

// The show clock's zero, the quit flag, and what the timeline remembers from frame to frame. One
// instance; a show that has not started is Timeline{}.
struct Timeline {
    irr::u32 startTime = 0;      // device timer (ms) at the show clock's zero; each frame sets it to this plus its show time
    bool quitRequested = false;  // set by Escape or by the end of the show; the frame loop stops at its next test
    irr::u32 lastCutBeat = 0;    // grid index of the last camera cut: 0 before the first
    bool titleShown = false;
    bool partyShown = false;
    bool creditsShown = false;
    // Of each title image's largest mipmap levels, how many its texture left out (loadTitleTextures).
    irr::u32 titleLevelsLeftOut = 0;
    irr::u32 partyLevelsLeftOut = 0;
    irr::u32 creditsLevelsLeftOut = 0;
    EffectCues cues;
};

extern Timeline timeline;

// How many of the end-title images' largest mipmap levels a window of this size never samples: the most
// whose leaving out changes no pixel the titles draw there (none where the window is as large as the
// images were made for).
irr::u32 titleLevelsUnseen(const irr::core::dimension2d<irr::u32>& window);

// Loads the three end-title images; the first step of building the stage.
void loadTitleTextures();

// Directs the scene for the frame about to be drawn, by the device timer: effect cues, which titles are
// due, camera cuts, the end of the show and the scroll. Called before the scene is drawn, so that the
// frame shows what its moment asks for.
void updateTimeline();

// The first moment at or after ms (show clock) at which the picture changes at once: a camera cut, a cue,
// a title or the end. A frame drawn for ms shows every such change before it; the frame loop holds the
// frame that first shows this one until it reaches the screen on its moment. Past the end, the largest u32.
irr::u32 nextChangeFrom(irr::u32 ms);

// Draws the titles that are due over the drawn scene.
void drawTitles();

// The smoke and tree cues and what follows them; called by updateTimeline with its show clock (ms).
void updateEffectCues(irr::u32 elapsed);

// The fade of the hero from white to red, by the time since the smoke cue (ms): 0 white to 255 red.
irr::f32 heroFadeLevel(irr::u32 sinceCueMs);
