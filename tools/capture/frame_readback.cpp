// Frame times, back-buffer readback and PNG stills for the capture program.
#include "tools/capture/frame_readback.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>

#include "stage/stage.h"

irr::u32 frameTimeMs(irr::u32 frame, irr::u32 fps) {
    return irr::u32((irr::u64(frame) * 2000 + fps) / (irr::u64(fps) * 2));
}

irr::u32 frameNearestMs(irr::u32 ms, irr::u32 fps) { return irr::u32((irr::u64(ms) * fps * 2 + 1000) / 2000); }

void readBackBuffer(const irr::core::dimension2d<irr::u32>& size, std::vector<irr::u8>& rgb) {
    const size_t rowBytes = size_t(size.Width) * 3;
    std::vector<irr::u8> bottomUp(rowBytes * size.Height);
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);  // rows of any width, without padding
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, GLsizei(size.Width), GLsizei(size.Height), GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);  // the engine's own state, as it left it

    // OpenGL counts rows from the bottom; images and video from the top.
    rgb.resize(bottomUp.size());
    for (irr::u32 row = 0; row < size.Height; ++row)
        std::memcpy(&rgb[row * rowBytes], &bottomUp[(size.Height - 1 - row) * rowBytes], rowBytes);
}

void readBackFrame(const irr::core::dimension2d<irr::u32>& size, std::vector<irr::u8>& bgra) {
    bgra.resize(size_t(size.Width) * size.Height * 4);
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);  // rows of four-byte pixels are never padded
    glReadBuffer(GL_BACK);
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

bool writeStill(const std::string& file, const irr::core::dimension2d<irr::u32>& size, std::vector<irr::u8>& rgb) {
    // The engine's PNG writer picks the format by the name's ending, so the temporary name keeps it.
    const std::string temporary = file + ".partial.png";
    irr::video::IImage* image = stage.driver->createImageFromData(irr::video::ECF_R8G8B8, size, rgb.data(), false);
    const bool written = image && stage.driver->writeImageToFile(image, temporary.c_str());
    if (image) image->drop();
    if (written && std::rename(temporary.c_str(), file.c_str()) == 0) return true;
    std::remove(temporary.c_str());
    return false;
}
