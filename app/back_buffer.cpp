// Reading frames back from OpenGL, and PNG stills.
#include "app/back_buffer.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <png.h>

#include <csetjmp>
#include <cstdio>

void readBackFrame(const irr::core::dimension2d<irr::u32>& size, std::vector<irr::u8>& bgra) {
    bgra.resize(size_t(size.Width) * size.Height * 4);
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);  // rows of four-byte pixels are never padded
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, GLsizei(size.Width), GLsizei(size.Height), GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);  // the engine's own state, as it left it
}

namespace {
// Stills are written fast rather than small: zlib's quickest level with each row told from the row above
// takes a fifth of the time of the default settings (75 against 360 ms for a 1024x768 frame here) for
// a file a third larger, and the checks write and read stills by the hundred.
const int stillCompressionLevel = 1;

[[noreturn]] void pngWriteFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWriteWarning(png_structp, png_const_charp) {}

bool writePng(FILE* out, const irr::core::dimension2d<irr::u32>& size, const std::vector<irr::u8>& bgra) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngWriteFailed, pngWriteWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // OpenGL counts rows from the bottom, images from the top: the rows are handed over last first.
    std::vector<png_bytep> rows(size.Height);
    for (irr::u32 row = 0; row < size.Height; ++row)
        rows[row] = const_cast<png_bytep>(&bgra[size_t(size.Height - 1 - row) * size.Width * 4]);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, out);
    png_set_compression_level(png, stillCompressionLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png, info, size.Width, size.Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);                              // the pixels come blue first...
    png_set_filler(png, 0, PNG_FILLER_AFTER);      // ...with alpha last, which an RGB file leaves out
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
}  // namespace

bool writeStill(const std::string& file, const irr::core::dimension2d<irr::u32>& size, const std::vector<irr::u8>& bgra) {
    const std::string temporary = file + ".partial";
    FILE* out = std::fopen(temporary.c_str(), "wb");
    bool written = out && writePng(out, size, bgra);
    if (out) written = std::fclose(out) == 0 && written;
    if (written && std::rename(temporary.c_str(), file.c_str()) == 0) return true;
    std::remove(temporary.c_str());
    return false;
}
