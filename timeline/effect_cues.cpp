// The effect cues: smoke and a white-to-red hero from 12 s, the tree appearing and growing from 19 s.
#include "stage/stage.h"
#include "timeline/timeline.h"

using namespace irr;

namespace {

const u32 smokeMinRate = 40;      // particles per second
const u32 smokeMaxRate = 80;
const f32 fullFade = 255;         // the fade level at which the hero is pure red
const f64 treeGrowthTime = 1000;  // ms to full size
const f64 treeFullScale = 0.2;    // double, so the growth is rounded to a float once, at the end

EffectCues& cues = timeline.cues;

// While both rates were 0 the emitter has added up the time of every frame since the show began; it
// would emit all of it in the next frame, twice a second's worth of smoke at once (a sudden puff and
// the show's longest frame). Asking it once for what it owes, and using none of it, starts the plume
// at its rate.
void forgetIdleTime() {
    scene::SParticle* unused = nullptr;
    stage.smokeEmitter->emitt(0, 0, unused);
}

// The level grows each frame by the whole time since the cue, so the fade speeds up as it goes.
void fadeHero(u32 elapsed) {
    const u32 sinceCue = elapsed - cues.smokeStartedAt;
    cues.fadeLevel = cues.fadeLevel + sinceCue / 10.0f;
    video::SColor colour(255, 255, 0, 0);
    if (cues.fadeLevel > fullFade)
        cues.fadeLevel = fullFade;
    else {
        const u32 v = u32(fullFade - cues.fadeLevel);
        colour = video::SColor(255, 255, v, v);
    }
    if (stage.heroNode) stage.smgr->getMeshManipulator()->setVertexColors(stage.heroNode->getMesh(), colour);
}

void growTree(u32 elapsed) {
    const u32 sinceCue = elapsed - cues.treeRevealedAt;
    f32 scale = f32(sinceCue / treeGrowthTime * treeFullScale);
    if (scale > treeFullScale) scale = f32(treeFullScale);
    if (stage.treeNode) stage.treeNode->setScale(core::vector3df(scale, scale, scale));
}

}  // namespace

void updateEffectCues(u32 elapsed) {
    if (elapsed > smokeCueTime && !cues.smokeStarted) {
        stage.smokeEmitter->setMinParticlesPerSecond(smokeMinRate);
        stage.smokeEmitter->setMaxParticlesPerSecond(smokeMaxRate);
        forgetIdleTime();
        cues.smokeStarted = true;
        cues.smokeStartedAt = elapsed;
    }
    if (cues.smokeStarted) fadeHero(elapsed);

    if (elapsed > treeCueTime && !cues.treeRevealed) {
        cues.treeRevealedAt = elapsed;
        cues.treeRevealed = true;
        if (stage.treeNode) stage.treeNode->setVisible(true);
    }
    if (cues.treeRevealed) growTree(elapsed);
}
