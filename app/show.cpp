// Preparing the stage and the body of one frame, shared by the show and the capture program.
#include "app/show.h"

#include <algorithm>
#include <initializer_list>

#include "loading/preload.h"
#include "loading/run_files.h"
#include "stage/renderer.h"
#include "stage/stage.h"
#include "timeline/timeline.h"

namespace {
// Device time (ms) before the show clock's zero from which the rehearsal's burst of smoke is born.
const irr::u32 rehearsalSmokeMs = 20;
const irr::u32 rehearsalSmokeRate = 1000;  // particles per second: a burst within the rehearsal's few ms

// Shows the tree at its full size for the rehearsal (shown), or hides it shrunk to nothing as built.
void showGrownTree(bool shown) {
    if (!stage.treeNode) return;
    const irr::f32 scale = shown ? irr::f32(treeFullScale) : 0;
    stage.treeNode->setScale(irr::core::vector3df(scale, scale, scale));
    stage.treeNode->setVisible(shown);
}

// Draws everything the show will ever draw (the scene from both cameras, a burst of smoke, the tree at
// full size, every title) into the back buffer at the device timer's present moment and waits for the
// driver to finish, without presenting it, so that no texture, mesh, particle buffer or drawing state is
// first used while the show runs. The smoke is born from device time smokeFromMs, before the present; the
// effects, the titles and the active camera are left as built, and nothing has moved but the cameras
// onto their paths.
void rehearseShow(irr::u32 smokeFromMs) {
    irr::ITimer* timer = stage.device->getTimer();
    const irr::u32 now = timer->getTime();
    // The particle system emits nothing in the first frame it sees, only from the next on: it sees
    // smokeFromMs first, alone, so that nothing else runs backwards, and the scene's first drawing then
    // emits what the time since brings.
    timer->setTime(smokeFromMs);
    stage.smokeSystem->OnRegisterSceneNode();
    timer->setTime(now);
    startSmoke(smokeFromMs, rehearsalSmokeRate, rehearsalSmokeRate);
    showGrownTree(true);
    stage.driver->beginScene(true, true, irr::video::SColor(255, 0, 0, 0));
    for (irr::scene::ICameraSceneNode* camera : {stage.cameraB, stage.cameraA}) {  // the show starts with A
        stage.smgr->setActiveCamera(camera);
        stage.smgr->drawAll();
    }
    const Timeline directed = timeline;
    timeline.titleShown = timeline.partyShown = timeline.creditsShown = true;
    drawTitles();
    timeline = directed;
    waitForRenderer();
    stage.smokeEmitter->setMinParticlesPerSecond(0);
    stage.smokeEmitter->setMaxParticlesPerSecond(0);
    stage.smokeSystem->clearParticles();
    showGrownTree(false);
}
}  // namespace

void installStageTextures(irr::IrrlichtDevice* device, const irr::core::dimension2d<irr::u32>& screen) {
    const irr::core::dimension2d<irr::u32> window = device->getVideoDriver()->getCurrentRenderTargetSize();
    const irr::u32 unseen = titleLevelsUnseen({std::max(window.Width, screen.Width), std::max(window.Height, screen.Height)});
    for (const char* title : {titleTextureFile, partyTextureFile, creditsTextureFile}) leaveOutTopLevels(title, unseen);
    installPreloadedTextures(device);
}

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
    fitCamerasToWindow();  // the window may have been resized since the last frame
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
