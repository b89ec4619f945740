// Stage building and the body of one frame, shared by the show and the capture program.
#include "app/show.h"

#include "stage/renderer.h"
#include "stage/stage.h"
#include "timeline/timeline.h"

void buildStage() {
    chooseMipmapMakerForRenderer();  // before the first texture: all of it counts before the music
    loadTitleTextures();
    buildHeroAndLights();
    buildGroundAndStreet();
    buildCameraRig();  // aims at the hero, so it comes after it
    buildBackdropPanels();
    buildSmokePlume();
    buildTree();
}

void composeFrame() {
    fitCamerasToWindow();  // the window may have been resized since the last frame
    // A failed beginScene does not skip the frame: the timeline must still see every pass.
    stage.driver->beginScene(true, true, irr::video::SColor(255, 0, 0, 0));
    stage.smgr->drawAll();
    updateTimeline();  // after the 3D scene, so the titles lie on top of it
}

void drawFrame() {
    composeFrame();
    stage.driver->endScene();
}

void animateAt(irr::u32 ms) {
    stage.device->getTimer()->setTime(ms);
    stage.smgr->getRootSceneNode()->OnAnimate(ms);
}
