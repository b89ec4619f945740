// The timeline director: end titles, camera cuts on the music's two-second grid, the end of the show, the scroll.
#include "timeline/timeline.h"

#include <initializer_list>

#include "loading/run_files.h"
#include "stage/renderer.h"
#include "stage/stage.h"

using namespace irr;

Timeline timeline;

namespace {

const f64 scrollPerMs = -0.1 / 10;  // world units along z per ms: ten units a second toward -z
const s32 titleCentreX = 512;       // pixels: the titles are centred on this column whatever the window size

struct EndTitle {
    video::ITexture* Stage::*texture;
    const char* file;
    u32 dueAfter;  // ms of show clock
    s32 top;       // pixels from the window's top; the first title's top rows lie above it
    bool Timeline::*shown;
};

// In drawing order: where two overlap, the later covers the earlier.
const EndTitle endTitles[] = {
    {&Stage::titleTexture, titleTextureFile, titleDueTime, -50, &Timeline::titleShown},
    {&Stage::partyTexture, partyTextureFile, partyDueTime, 130, &Timeline::partyShown},
    {&Stage::creditsTexture, creditsTextureFile, creditsDueTime, 200, &Timeline::creditsShown},
};

void drawTitle(video::ITexture* texture, s32 top) {
    if (!texture) return;  // its image did not load
    const core::dimension2d<u32> size = texture->getSize();
    const core::position2d<s32> position(titleCentreX - s32(size.Width / 2), top);
    const core::rect<s32> source(0, 0, s32(size.Width), s32(size.Height));
    stage.driver->draw2DImage(texture, position, source, nullptr, video::SColor(255, 255, 255, 255), true);
}

void markDueTitles(u32 elapsed) {
    for (const EndTitle& title : endTitles)
        if (elapsed > title.dueAfter) timeline.*title.shown = true;
}

// Cut k is due once the clock is past k intervals, counted from the show clock's zero (the start of the
// music), not from the frame that made the last cut: a frame's lateness never carries into the next cut.
// One cut at most per frame; after a stall that passed several beats, the camera is the one the latest
// beat names (camera A on even beats, B on odd ones), as if no cut had been missed.
void cutCameraIfDue(u32 elapsed) {
    if (elapsed <= (timeline.lastCutBeat + 1) * cameraCutInterval) return;
    timeline.lastCutBeat = (elapsed - 1) / cameraCutInterval;  // the latest beat the clock is past
    stage.smgr->setActiveCamera(timeline.lastCutBeat % 2 == 0 ? stage.cameraA : stage.cameraB);
}

// Moves ground and street by the time since the last call, so the pace does not depend on the frame rate.
void scroll(u32 elapsed) {
    const f32 dz = f32(f64(elapsed - timeline.lastScrollTime) * scrollPerMs);
    stage.groundNode->setPosition(stage.groundNode->getPosition() + core::vector3df(0, 0, dz));
    stage.streetNode->setPosition(stage.streetNode->getPosition() + core::vector3df(0, 0, dz));
    timeline.lastScrollTime = elapsed;
}

}  // namespace

void loadTitleTextures() {
    for (const EndTitle& title : endTitles) stage.*title.texture = stage.driver->getTexture(title.file);
}

void updateTimeline() {
    const u32 elapsed = stage.device->getTimer()->getTime() - timeline.startTime;
    updateEffectCues(elapsed);
    markDueTitles(elapsed);
    cutCameraIfDue(elapsed);
    if (elapsed > showLength) timeline.quitRequested = true;  // this frame is still presented
    scroll(elapsed);
}

void drawTitles() {
    for (const EndTitle& title : endTitles)
        if (timeline.*title.shown) drawTitle(stage.*title.texture, title.top);
}

void rehearseShow(u32 smokeFromMs) {
    ITimer* timer = stage.device->getTimer();
    const u32 now = timer->getTime();
    // The smoke's clock starts at smokeFromMs: it is the only node that sees that moment, so nothing
    // else runs backwards, and the scene's first drawing then emits what that time brings.
    timer->setTime(smokeFromMs);
    stage.smokeSystem->OnRegisterSceneNode();
    timer->setTime(now);
    stageEveryEffect(true);
    stage.driver->beginScene(true, true, video::SColor(255, 0, 0, 0));
    for (scene::ICameraSceneNode* camera : {stage.cameraB, stage.cameraA}) {  // the show starts with A
        stage.smgr->setActiveCamera(camera);
        stage.smgr->drawAll();
    }
    for (const EndTitle& title : endTitles) drawTitle(stage.*title.texture, title.top);
    waitForRenderer();
    stageEveryEffect(false);
}
