// Reading frames back from OpenGL, and PNG stills.
#include "app/back_buffer.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>

#include "stage/stage.h"

void readBackFrame(const irr::core::dimension2d<irr::u32>& size, std::vector<irr::u8>& bgra) {
    bgra.resize(size_t(size.Width) * size.Height * 4);
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);  // rows of four-byte pixels are never padded
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, GLsizei(size.Width), GLsizei(size.Height), GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);  // the engine's own state, as it left it
}

bool writeStill(const std::string& file, const irr::core::dimension2d<irr::u32>& size, const std::vector<irr::u8>& bgra) {
    // OpenGL counts rows from the bottom, images from the top; a PNG of RGB, without the alpha.
    std::vector<irr::u8> rgb(size_t(size.Width) * size.Height * 3);
    for (irr::u32 row = 0; row < size.Height; ++row) {
        const irr::u8* from = &bgra[size_t(size.Height - 1 - row) * size.Width * 4];
        irr::u8* to = &rgb[size_t(row) * size.Width * 3];
        for (irr::u32 x = 0; x < size.Width; ++x, from += 4, to += 3) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
    }
    // The engine's PNG writer picks the format by the name's ending, so the temporary name keeps it.
    const std::string temporary = file + ".partial.png";
    irr::video::IImage* image = stage.driver->createImageFromData(irr::video::ECF_R8G8B8, size, rgb.data(), false);
    const bool written = image && stage.driver->writeImageToFile(image, temporary.c_str());
    if (image) image->drop();
    if (written && std::rename(temporary.c_str(), file.c_str()) == 0) return true;
    std::remove(temporary.c_str());
    return false;
}
