// Decoding the stage's PNG and JPEG images into the pixels and mipmap levels the engine would make of
// them, so that the work can be done off the main thread, before the textures are made.
#include "loading/checked_file.h"

#include <cstdio>  // before jpeglib.h, which uses FILE and size_t without including them

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstring>

using namespace irr;

namespace {

const u8 opaque = 0xFF;  // alpha of images that have no alpha channel
const double screenGamma = 2.2;
const double defaultFileGamma = 0.45455;  // as the engine assumes when the PNG names none

// Level after level, each sampled from level 0 at the top-left texel of its block, as the engine's
// own mipmaps are, so that a texture looks the same however it was made.
void appendMipmapLevels(CheckedFile& file) {
    u32 width = file.size.Width, height = file.size.Height;
    size_t total = size_t(width) * height;
    for (u32 w = width, h = height; w != 1 || h != 1;) {
        if (w > 1) w >>= 1;
        if (h > 1) h >>= 1;
        total += size_t(w) * h;
    }
    file.pixels.resize(total * bytesPerPixel);
    const u32* source = reinterpret_cast<const u32*>(file.pixels.data());
    u32* target = const_cast<u32*>(source) + size_t(width) * height;
    while (width != 1 || height != 1) {
        if (width > 1) width >>= 1;
        if (height > 1) height >>= 1;
        // Single-precision steps, summed as the engine sums them, pick the same texels for any size.
        const f32 stepX = f32(file.size.Width) / f32(width), stepY = f32(file.size.Height) / f32(height);
        f32 sy = 0;
        for (u32 y = 0; y < height; ++y, sy += stepY) {
            const u32* row = source + size_t(s32(sy)) * file.size.Width;
            f32 sx = 0;
            for (u32 x = 0; x < width; ++x, sx += stepX) *target++ = row[s32(sx)];
        }
    }
}

struct PngInput {
    const std::string* bytes;
    size_t offset;
};

void readPngBytes(png_structp png, png_bytep out, png_size_t length) {
    PngInput* in = static_cast<PngInput*>(png_get_io_ptr(png));
    if (length > in->bytes->size() - in->offset) png_error(png, "read past the end of the file");
    std::memcpy(out, in->bytes->data() + in->offset, length);
    in->offset += length;
}

[[noreturn]] void pngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

// The engine's PNG conversions (palette and grey to RGB, 16 bits to 8, transparency to alpha, its
// gamma), with blue first and alpha last, as A8R8G8B8 lies in memory.
bool decodePng(const std::string& bytes, CheckedFile& file) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    PngInput input{&bytes, 0};
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, &input, readPngBytes);
    png_read_info(png, info);
    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (bitDepth < 8) {
        if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_expand_gray_1_2_4_to_8(png);
        else
            png_set_packing(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (bitDepth == 16) png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    int intent = 0;
    double fileGamma = defaultFileGamma;
    if (png_get_sRGB(png, info, &intent) || !png_get_gAMA(png, info, &fileGamma)) fileGamma = defaultFileGamma;
    png_set_gamma(png, screenGamma, fileGamma);
    png_set_bgr(png);
    png_set_filler(png, opaque, PNG_FILLER_AFTER);  // only adds where there is no alpha channel
    png_read_update_info(png, info);

    const u32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * bytesPerPixel) png_error(png, "unexpected row layout");
    file.size.set(width, height);
    file.pixels.resize(size_t(width) * height * bytesPerPixel);
    rows.resize(height);
    for (u32 y = 0; y < height; ++y) rows[y] = file.pixels.data() + size_t(y) * width * bytesPerPixel;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf escape;
};

[[noreturn]] void jpegFailed(j_common_ptr jpeg) { std::longjmp(reinterpret_cast<JpegErrors*>(jpeg->err)->escape, 1); }
void jpegMessage(j_common_ptr) {}

// libjpeg reads from the bytes in memory and never past them; a fault of any kind ends the decode
// through its error handler. The engine's settings (no fancy upsampling), blue first, alpha opaque.
bool decodeJpeg(const std::string& bytes, CheckedFile& file) {
    jpeg_decompress_struct jpeg;
    JpegErrors errors;
    jpeg.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    errors.manager.output_message = jpegMessage;
    if (setjmp(errors.escape)) {
        jpeg_destroy_decompress(&jpeg);
        file.pixels.clear();
        return false;
    }
    jpeg_create_decompress(&jpeg);
    jpeg_mem_src(&jpeg, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&jpeg, TRUE);
    if (jpeg.jpeg_color_space == JCS_CMYK || jpeg.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&jpeg);  // which the engine converts in its own way; its loader takes them
        return false;
    }
    jpeg.out_color_space = JCS_EXT_BGRA;
    jpeg.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&jpeg);
    file.size.set(jpeg.output_width, jpeg.output_height);
    file.pixels.resize(size_t(jpeg.output_width) * jpeg.output_height * bytesPerPixel);
    while (jpeg.output_scanline < jpeg.output_height) {
        JSAMPROW row = file.pixels.data() + size_t(jpeg.output_scanline) * jpeg.output_width * bytesPerPixel;
        jpeg_read_scanlines(&jpeg, &row, 1);
    }
    jpeg_finish_decompress(&jpeg);
    jpeg_destroy_decompress(&jpeg);
    return true;
}

}  // namespace

bool decodeImage(const std::string& bytes, CheckedFile& file) {
    const bool png = bytes.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) == 0;
    if (!(png ? decodePng(bytes, file) : decodeJpeg(bytes, file)) || file.size.Width == 0 || file.size.Height == 0) {
        file.pixels.clear();
        return false;
    }
    appendMipmapLevels(file);
    return true;
}
