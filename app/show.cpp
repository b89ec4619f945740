// Preparing the stage and the body of one frame, shared by the show and the capture program.
#include "app/show.h"

#include "stage/renderer.h"
#include "stage/stage.h"
#include "timeline/timeline.h"

namespace {
// Device time (ms) before the show clock's zero from which the rehearsal's burst of smoke is born.
const irr::u32 rehearsalSmokeMs = 20;
}  // namespace

void buildStage(irr::u32 showZeroMs) {
    chooseMipmapMakerForRenderer();  // before the first texture: all of it counts before the music
    loadTitleTextures();
    buildHeroAndLights();
    buildGroundAndStreet();
    buildCameraRig(showZeroMs);  // aims at the hero, so it comes after it
    buildBackdropPanels();
    buildSmokePlume();
    buildTree();
}

void prepareShow() {
    irr::ITimer* timer = stage.device->getTimer();
    timer->stop();
    const irr::u32 smokeFrom = timer->getTime() + 1;  // never 0, which the smoke takes for "not started"
    timeline.startTime = smokeFrom + rehearsalSmokeMs;
    timer->setTime(timeline.startTime);
    buildStage(timeline.startTime);
    rehearseShow(smokeFrom);
    // The rehearsal is never seen: a black frame is presented in its place, so that the first
    // presentation, which can be slow (Wine's, for one), also comes before the music.
    stage.driver->beginScene(true, true, irr::video::SColor(255, 0, 0, 0));
    stage.driver->endScene();
}

void composeFrameAt(irr::u32 showMs) {
    stage.device->getTimer()->setTime(timeline.startTime + showMs);
    composeFrame();
}

void composeFrame() {
    updateTimeline();  // before the scene is drawn, so this frame already shows what it changes
    // A failed beginScene does not skip the frame: the timeline must still see every pass.
    stage.driver->beginScene(true, true, irr::video::SColor(255, 0, 0, 0));
    stage.smgr->drawAll();
    drawTitles();  // over the scene
}

void drawFrame() {
    composeFrame();
    stage.driver->endScene();
}

void animateAt(irr::u32 ms) {
    stage.device->getTimer()->setTime(ms);
    stage.smgr->getRootSceneNode()->OnAnimate(ms);
}
