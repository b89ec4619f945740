// Frame times and drawing only the kept frames, for the capture program.
#include "tools/capture/frame_times.h"

#include <GL/gl.h>

irr::u32 frameTimeMs(irr::u32 frame, irr::u32 fps) {
    return irr::u32((irr::u64(frame) * 2000 + fps) / (irr::u64(fps) * 2));
}

irr::u32 frameNearestMs(irr::u32 ms, irr::u32 fps) { return irr::u32((irr::u64(ms) * fps * 2 + 1000) / 2000); }

void skipPixels(bool on) {
    if (!on) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    glScissor(0, 0, 1, 1);
    glEnable(GL_SCISSOR_TEST);
}
