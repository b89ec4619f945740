// The effect cues: smoke and a white-to-red hero from 12 s, the tree appearing and growing from 19 s.
// Each effect is a function of the show clock counted from its cue's own moment.
#include <algorithm>

#include "stage/stage.h"
#include "timeline/timeline.h"

using namespace irr;

namespace {

const u32 smokeMinRate = 40;      // particles per second
const u32 smokeMaxRate = 80;
const f32 fullFade = 255;         // the fade level at which the hero is pure red
const f64 treeGrowthTime = 1000;  // ms to full size

EffectCues& cues = timeline.cues;

// Colours the hero by the fade's level until it is red; from then on its vertices are left alone.
void fadeHero(u32 elapsed) {
    if (cues.heroRed) return;
    const f32 level = heroFadeLevel(elapsed - smokeCueTime);
    cues.heroRed = level >= fullFade;
    const u32 v = cues.heroRed ? 0 : u32(fullFade - level);
    const video::SColor colour(255, 255, v, v);
    if (stage.heroNode) stage.smgr->getMeshManipulator()->setVertexColors(stage.heroNode->getMesh(), colour);
}

void growTree(u32 elapsed) {
    const u32 sinceCue = elapsed - treeCueTime;
    f32 scale = f32(sinceCue / treeGrowthTime * treeFullScale);
    if (scale > treeFullScale) scale = f32(treeFullScale);
    if (stage.treeNode) stage.treeNode->setScale(core::vector3df(scale, scale, scale));
}

}  // namespace

// The level t ms after the cue is (3 t^2 + 50 t) / 1000, exact in double precision for whole ms: the
// fade speeds up as it goes and the hero is red from 283 ms on. That is the level which grows in every
// frame of 1/60 s by a tenth of the time since the cue, read off the clock so that it is the same at
// every frame rate.
f32 heroFadeLevel(u32 sinceCueMs) {
    const f64 t = sinceCueMs;
    return f32(std::min<f64>(fullFade, (3 * t * t + 50 * t) / 1000));
}

void updateEffectCues(u32 elapsed) {
    if (elapsed > smokeCueTime && !cues.smokeStarted) {
        startSmoke(timeline.startTime + smokeCueTime, smokeMinRate, smokeMaxRate);
        cues.smokeStarted = true;
    }
    if (cues.smokeStarted) fadeHero(elapsed);

    if (elapsed > treeCueTime && !cues.treeRevealed) {
        cues.treeRevealed = true;
        if (stage.treeNode) stage.treeNode->setVisible(true);
    }
    if (cues.treeRevealed) growTree(elapsed);
}
