// The effect cues: smoke and a white-to-red hero from 12 s, the tree appearing and growing from 19 s.
#include "app/handles.h"
#include "timeline/timeline.h"

using namespace irr;

namespace {

const u32 smokeCueTime = 12000;  // ms of show clock
const u32 smokeMinRate = 40;     // particles per second
const u32 smokeMaxRate = 80;
const f32 fullFade = 255;        // the fade level at which the hero is pure red
const u32 treeCueTime = 19000;   // ms of show clock
const f64 treeGrowthTime = 1000; // ms to full size
const f64 treeFullScale = 0.2;   // double, so the growth is rounded to a float once, at the end

bool smokeStarted = false;
u32 smokeStartedAt = 0;
f32 fadeLevel = 0;
bool treeRevealed = false;
u32 treeRevealedAt = 0;

// While both rates were 0 the emitter has added up the time of every frame since the show began; it
// would emit all of it in the next frame, twice a second's worth of smoke at once (a sudden puff and
// the show's longest frame). Asking it once for what it owes, and using none of it, starts the plume
// at its rate.
void forgetIdleTime() {
    scene::SParticle* unused = nullptr;
    smokeEmitter->emitt(0, 0, unused);
}

// The level grows each frame by the whole time since the cue, so the fade speeds up as it goes.
void fadeHero(u32 elapsed) {
    const u32 sinceCue = elapsed - smokeStartedAt;
    fadeLevel = fadeLevel + sinceCue / 10.0f;
    video::SColor colour(255, 255, 0, 0);
    if (fadeLevel > fullFade)
        fadeLevel = fullFade;
    else {
        const u32 v = u32(fullFade - fadeLevel);
        colour = video::SColor(255, 255, v, v);
    }
    if (heroNode) smgr->getMeshManipulator()->setVertexColors(heroNode->getMesh(), colour);
}

void growTree(u32 elapsed) {
    const u32 sinceCue = elapsed - treeRevealedAt;
    f32 scale = f32(sinceCue / treeGrowthTime * treeFullScale);
    if (scale > treeFullScale) scale = f32(treeFullScale);
    if (treeNode) treeNode->setScale(core::vector3df(scale, scale, scale));
}

}  // namespace

void updateEffectCues(u32 elapsed) {
    if (elapsed > smokeCueTime && !smokeStarted) {
        smokeEmitter->setMinParticlesPerSecond(smokeMinRate);
        smokeEmitter->setMaxParticlesPerSecond(smokeMaxRate);
        forgetIdleTime();
        smokeStarted = true;
        smokeStartedAt = elapsed;
    }
    if (smokeStarted) fadeHero(elapsed);

    if (elapsed > treeCueTime && !treeRevealed) {
        treeRevealedAt = elapsed;
        treeRevealed = true;
        if (treeNode) treeNode->setVisible(true);
    }
    if (treeRevealed) growTree(elapsed);
}

void resetEffectCuesForTesting() {
    smokeStarted = false;
    smokeStartedAt = 0;
    fadeLevel = 0;
    treeRevealed = false;
    treeRevealedAt = 0;
}
