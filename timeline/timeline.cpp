// The timeline director: end titles, camera cuts on the music's two-second grid, the end of the show, the scroll.
#include "timeline/timeline.h"

#include <algorithm>
#include <limits>

#include "loading/preload.h"
#include "loading/run_files.h"
#include "stage/stage.h"

using namespace irr;

Timeline timeline;

namespace {

const f64 scrollPerMs = -0.1 / 10;  // world units along z per ms: ten units a second toward -z

// The end titles are laid out for a 1024x768 window and drawn in proportion to the window's own size:
// scaled by its height over 768 (but never wider than the layout's 1024 columns scaled to its width, so
// a window narrower than 4:3 cuts nothing off), centred on its middle column, each top at its 1024x768
// top times that scale. The images hold titleTexelsPerPixel texels for every pixel of the 1024x768
// layout, so that they stay sharp up to 3840x2160; drawn smaller, they are minified through their
// averaged mipmaps, so at 1024x768 each lands pixel for pixel where the layout puts it. A texture that
// left out its largest levels holds half as many texels per pixel for each.
const f32 layoutWidth = 1024, layoutHeight = 768;  // pixels: the window the titles are laid out for
const u32 titleTexelsPerPixel = 4;                 // of the title images, per pixel of the layout
const f32 openGl2DOffset = 0.375f;                 // pixels: the OpenGL driver's shift of every 2D drawing

struct EndTitle {
    video::ITexture* Stage::*texture;
    const char* file;
    u32 dueAfter;  // ms of show clock
    s32 top;       // pixels from the top of a 1024x768 window
    bool Timeline::*shown;
    u32 Timeline::*levelsLeftOut;
};

// In drawing order: where two overlap, the later covers the earlier.
const EndTitle endTitles[] = {
    {&Stage::titleTexture, titleTextureFile, titleDueTime, 0, &Timeline::titleShown, &Timeline::titleLevelsLeftOut},
    {&Stage::partyTexture, partyTextureFile, partyDueTime, 130, &Timeline::partyShown, &Timeline::partyLevelsLeftOut},
    {&Stage::creditsTexture, creditsTextureFile, creditsDueTime, 560, &Timeline::creditsShown,
     &Timeline::creditsLevelsLeftOut},
};

// The layout's scale in a window of the given size: see the layout above.
f32 layoutScale(const core::dimension2d<u32>& window) {
    return core::min_(f32(window.Height) / layoutHeight, f32(window.Width) / layoutWidth);
}

// Texels of a title image per pixel of the layout, in a texture that left out that many largest levels.
f32 texelsPerLayoutPixel(u32 levelsLeftOut) { return f32(titleTexelsPerPixel) / f32(1u << levelsLeftOut); }

// The OpenGL driver moves every 2D drawing openGl2DOffset pixels right and down, so a filtered image would
// be sampled that far up and left of each pixel's own texels, blurring it; the image is moved back by the
// nearest whole number of texels (the texels beyond its edges are clear): this many, at this many texels
// to a pixel of the window.
s32 texelsMovedBack(f32 texelsPerWindowPixel) { return core::round32(openGl2DOffset * texelsPerWindowPixel); }

// The title's box in a window of the given size: see the layout above.
core::rect<s32> titleBox(const core::dimension2d<u32>& texels, u32 levelsLeftOut, s32 top,
                         const core::dimension2d<u32>& window) {
    const f32 scale = layoutScale(window);
    const s32 width = core::round32(f32(texels.Width) / texelsPerLayoutPixel(levelsLeftOut) * scale);
    const s32 height = core::round32(f32(texels.Height) / texelsPerLayoutPixel(levelsLeftOut) * scale);
    const s32 left = (s32(window.Width) - width) / 2;
    const s32 y = core::round32(f32(top) * scale);
    return core::rect<s32>(left, y, left + width, y + height);
}

// Drawn through the engine's 2D material with trilinear filtering of the mipmaps (its own 2D material
// samples the nearest texel of the full-size image), and that material put back afterwards.
void drawTitle(video::ITexture* texture, u32 levelsLeftOut, s32 top) {
    if (!texture) return;  // its image did not load
    const core::dimension2d<u32> texels = texture->getOriginalSize();
    const core::rect<s32> box = titleBox(texels, levelsLeftOut, top, stage.driver->getCurrentRenderTargetSize());
    const s32 shift = stage.driver->getDriverType() == video::EDT_OPENGL && box.getWidth() > 0
                          ? texelsMovedBack(f32(texels.Width) / f32(box.getWidth()))
                          : 0;
    const core::rect<s32> source(shift, shift, s32(texels.Width) + shift, s32(texels.Height) + shift);
    video::SMaterial& material2D = stage.driver->getMaterial2D();
    const video::SMaterial saved = material2D;
    material2D.UseMipMaps = true;
    material2D.TextureLayer[0].BilinearFilter = false;
    material2D.TextureLayer[0].TrilinearFilter = true;
    material2D.TextureLayer[0].TextureWrapU = video::ETC_CLAMP_TO_EDGE;
    material2D.TextureLayer[0].TextureWrapV = video::ETC_CLAMP_TO_EDGE;
    stage.driver->enableMaterial2D(true);
    stage.driver->draw2DImage(texture, box, source, nullptr, nullptr, true);
    stage.driver->enableMaterial2D(false);
    material2D = saved;
}

void markDueTitles(u32 elapsed) {
    for (const EndTitle& title : endTitles)
        if (elapsed > title.dueAfter) timeline.*title.shown = true;
}

// Cut k is due once the clock is past k intervals, counted from the show clock's zero (the start of the
// music), not from the frame that made the last cut: a frame's lateness never carries into the next cut.
// One cut at most per frame; after a stall that passed several beats, the camera is the one the latest
// beat names (camera A on even beats, B on odd ones), as if no cut had been missed. The show's end falls on
// a beat: that beat ends the show instead of cutting, since the frame that ends it is still presented and
// a cut there would flash the other camera for one frame before the window closes.
void cutCameraIfDue(u32 elapsed) {
    const u32 lastBeat = (showLength - 1) / cameraCutInterval;  // the last beat before the end
    if (elapsed <= (timeline.lastCutBeat + 1) * cameraCutInterval || timeline.lastCutBeat == lastBeat) return;
    timeline.lastCutBeat = std::min((elapsed - 1) / cameraCutInterval, lastBeat);  // the latest beat the clock is past
    stage.smgr->setActiveCamera(timeline.lastCutBeat % 2 == 0 ? stage.cameraA : stage.cameraB);
}

// Ground and street stand where the show clock puts them, from where they were built: the pace depends on
// nothing but the clock, whatever the frames before.
void scroll(u32 elapsed) {
    const core::vector3df travelled(0, 0, f32(f64(elapsed) * scrollPerMs));
    stage.groundNode->setPosition(groundPosition + travelled);
    stage.streetNode->setPosition(streetPosition + travelled);
}

}  // namespace

// Leaving out k levels samples level k of the full image where it sampled level k before, as long as the
// texture is not magnified (at least a texel to a window pixel is left), and the image is moved back by
// the same distance when its whole texels, now 2^k times as large, come to the same.
u32 titleLevelsUnseen(const core::dimension2d<u32>& window) {
    const f32 texelsPerWindowPixel = f32(titleTexelsPerPixel) / layoutScale(window);
    u32 unseen = 0;
    for (u32 k = 1; (titleTexelsPerPixel >> k) > 0; ++k) {
        const f32 left = texelsPerWindowPixel / f32(1u << k);
        if (left < 1) break;
        if (texelsMovedBack(left) * s32(1u << k) == texelsMovedBack(texelsPerWindowPixel)) unseen = k;
    }
    return unseen;
}

void loadTitleTextures() {
    for (const EndTitle& title : endTitles) {
        stage.*title.texture = stage.driver->getTexture(title.file);
        timeline.*title.levelsLeftOut = topLevelsLeftOut(title.file);
    }
}

u32 nextChangeFrom(u32 ms) {
    u32 next = std::max(cameraCutInterval, (ms + cameraCutInterval - 1) / cameraCutInterval * cameraCutInterval);
    for (u32 moment : {smokeCueTime, treeCueTime, titleDueTime, partyDueTime, creditsDueTime, showLength})
        if (moment >= ms) next = std::min(next, moment);
    return next <= showLength ? next : std::numeric_limits<u32>::max();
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
        if (timeline.*title.shown) drawTitle(stage.*title.texture, timeline.*title.levelsLeftOut, title.top);
}
