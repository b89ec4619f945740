// Frame times and the video's back-buffer readback for the capture program.
#include "tools/capture/frame_readback.h"

#include <GL/gl.h>
#include <GL/glext.h>

// Converts between frame numbers and show milliseconds, copies the back buffer into BGRA bytes,
// and can clip drawing to one pixel.
irr::u32 frameTimeMs(irr::u32 frame, irr::u32 fps) {
    return irr::u32((irr::u64(frame) * 2000 + fps) / (irr::u64(fps) * 2));
}

// Rounds half up: 25 ms at 60 fps is 1.5 frames, (3000 + 1000) / 2000 = 2.
irr::u32 frameNearestMs(irr::u32 ms, irr::u32 fps) { return irr::u32((irr::u64(ms) * fps * 2 + 1000) / 2000); }

void readBackFrame(const irr::core::dimension2d<irr::u32>& size, std::vector<irr::u8>& bgra) {
    bgra.resize(size_t(size.Width) * size.Height * 4);
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);  // rows of four-byte pixels are never padded
    glReadBuffer(GL_BACK);
    // Rows arrive bottom first, as OpenGL's origin is the lower left corner.
    glReadPixels(0, 0, GLsizei(size.Width), GLsizei(size.Height), GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
}

void skipPixels(bool on) {
    if (!on) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    glScissor(0, 0, 1, 1);
    glEnable(GL_SCISSOR_TEST);
}
