// The timeline director: end titles, camera cuts every two seconds, the end of the show, the scroll.
#include "timeline/timeline.h"

#include "app/handles.h"

using namespace irr;

namespace {

const u32 cameraCutInterval = 2000;  // ms
const u32 showLength = 50000;        // ms
const f64 scrollPerMs = -0.1 / 10;   // world units along z per ms: ten units a second toward -z
const s32 titleCentreX = 512;        // pixels: the titles are centred on this column whatever the window size

bool titleShown = false;
bool partyShown = false;
bool creditsShown = false;

struct EndTitle {
    video::ITexture** texture;
    const char* file;
    u32 dueAfter;  // ms of show clock
    s32 top;       // pixels from the window's top; the first title's top rows lie above it
    bool* shown;
};

// In drawing order: where two overlap, the later covers the earlier.
const EndTitle endTitles[] = {
    {&titleTexture, "Textures/name.png", 30000, -50, &titleShown},
    {&partyTexture, "Textures/partycoded.png", 35000, 130, &partyShown},
    {&creditsTexture, "Textures/credits.png", 40000, 200, &creditsShown},
};

bool firstCallDone = false;
u32 lastCameraCut = 0;
u32 lastScrollTime = 0;  // the show's start

void drawTitle(video::ITexture* texture, s32 top) {
    if (!texture) return;  // its image did not load
    const core::dimension2d<u32> size = texture->getSize();
    const core::position2d<s32> position(titleCentreX - s32(size.Width / 2), top);
    const core::rect<s32> source(0, 0, s32(size.Width), s32(size.Height));
    driver->draw2DImage(texture, position, source, nullptr, video::SColor(255, 255, 255, 255), true);
}

void drawDueTitles(u32 elapsed) {
    for (const EndTitle& title : endTitles) {
        if (elapsed > title.dueAfter) *title.shown = true;
        if (*title.shown) drawTitle(*title.texture, title.top);
    }
}

void cutCameraIfDue(u32 elapsed) {
    if (elapsed - lastCameraCut <= cameraCutInterval) return;
    smgr->setActiveCamera(smgr->getActiveCamera() == cameraA ? cameraB : cameraA);
    lastCameraCut = elapsed;
}

// Moves ground and street by the time since the last call, so the pace does not depend on the frame rate.
void scroll(u32 elapsed) {
    const f32 dz = f32(f64(elapsed - lastScrollTime) * scrollPerMs);
    groundNode->setPosition(groundNode->getPosition() + core::vector3df(0, 0, dz));
    streetNode->setPosition(streetNode->getPosition() + core::vector3df(0, 0, dz));
    lastScrollTime = elapsed;
}

}  // namespace

void loadTitleTextures() {
    for (const EndTitle& title : endTitles) *title.texture = driver->getTexture(title.file);
}

void updateTimeline() {
    const u32 elapsed = device->getTimer()->getTime() - startTime;
    if (!firstCallDone) {
        lastCameraCut = elapsed;  // so the first call never cuts
        firstCallDone = true;
    }
    updateEffectCues(elapsed);
    drawDueTitles(elapsed);
    cutCameraIfDue(elapsed);
    if (elapsed > showLength) quitRequested = true;  // this frame is still presented
    scroll(elapsed);
}

void resetTimelineForTesting() {
    titleShown = partyShown = creditsShown = false;
    firstCallDone = false;
    lastCameraCut = 0;
    lastScrollTime = 0;
    resetEffectCuesForTesting();
}
