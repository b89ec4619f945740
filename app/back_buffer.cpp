// Back-buffer readback and PNG stills.
#include "app/back_buffer.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

#include "stage/stage.h"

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
