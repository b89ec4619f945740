// Decoding the stage's PNG and JPEG images into the pixels and mipmap levels the engine would make of
// them, so that the work can be done off the main thread, before the textures are made.
#include "loading/checked_file.h"
#include "loading/texel_average.h"

#include <cstdio>  // before jpeglib.h, which uses FILE and size_t without including them

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <vector>

using namespace irr;

namespace {

const u8 opaque = 0xFF;  // alpha of images that have no alpha channel
const double screenGamma = 2.2;
const double defaultFileGamma = 0.45455;  // as the engine assumes when the PNG names none

// Mipmap levels are averages of the level above: each texel of a level the mean of the footprint it
// covers there (two by two texels where a side halves exactly, with fractional weights where an odd
// side shrinks), so distant ground and street are filtered rather than point-sampled and do not
// shimmer as they scroll, and a title drawn smaller averages its full-size texels. Colour is averaged
// by alpha (texel_average.h).
// (Averaging in linear light was measured too: it brought the distant ground no nearer to a
// supersampled picture, so the average is taken of the stored values; see bench/README.md.)

u8 toByte(f64 v) { return u8(std::lround(core::clamp(v, 0.0, 1.0) * 255)); }

// Which texels of a side of sourceSide a texel t of a side of targetSide covers, each with the share
// of its own width that falls in t's footprint over the footprint's width.
struct Footprint {
    u32 first, last;
    f32 weights[4];  // a side is kept or halved (rounded down): a footprint is at most three texels wide
};

Footprint footprint(u32 t, u32 sourceSide, u32 targetSide) {
    const f64 ratio = f64(sourceSide) / targetSide, from = t * ratio, to = (t + 1) * ratio;
    Footprint f;
    f.first = u32(from);
    f.last = std::min(sourceSide - 1, u32(std::ceil(to)) - 1);
    for (u32 i = f.first; i <= f.last; ++i)
        f.weights[i - f.first] = f32((std::min(to, f64(i + 1)) - std::max(from, f64(i))) / ratio);
    return f;
}

// Averages a level of sourceSize into one of targetSize, every side the same or halved; addTexel(sum, x,
// y, weight) adds the source's texel at x, y to a sum with the share of the footprint it covers.
template <typename AddTexel>
void shrink(AddTexel texel, const core::dimension2d<u32>& sourceSize, const core::dimension2d<u32>& targetSize,
            std::vector<TexelSum>& target) {
    target.assign(size_t(targetSize.Width) * targetSize.Height, TexelSum{});
    std::vector<Footprint> columns(targetSize.Width);
    for (u32 x = 0; x < targetSize.Width; ++x) columns[x] = footprint(x, sourceSize.Width, targetSize.Width);
    for (u32 y = 0; y < targetSize.Height; ++y) {
        const Footprint rows = footprint(y, sourceSize.Height, targetSize.Height);
        TexelSum* out = &target[size_t(y) * targetSize.Width];
        for (u32 sy = rows.first; sy <= rows.last; ++sy) {
            const f32 wy = rows.weights[sy - rows.first];
            for (u32 x = 0; x < targetSize.Width; ++x) {
                const Footprint& c = columns[x];
                for (u32 sx = c.first; sx <= c.last; ++sx) {
                    texel(out[x], sx, sy, wy * c.weights[sx - c.first]);
                }
            }
        }
    }
}

// Blue, green, red, alpha, as A8R8G8B8 lies in memory.
void writeLevel(const std::vector<TexelSum>& level, u8* pixels) {
    for (const TexelSum& t : level) {
        const TexelMean mean = meanOf(t);
        for (f64 channel : mean.colour) *pixels++ = toByte(channel);
        *pixels++ = toByte(mean.alpha);
    }
}

// A texel of an image's bytes (blue, green, red, alpha) as an average of itself alone.
TexelSum averageOf(const u8* p) {
    TexelSum sum;
    const f64 colour[3] = {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
    addTexel(sum, colour, p[3] / 255.0);
    return sum;
}

core::dimension2d<u32> halved(const core::dimension2d<u32>& size) {
    return {std::max(size.Width >> 1, 1u), std::max(size.Height >> 1, 1u)};
}

// Bytes of a mipmap chain from a level of the given size down to 1 by 1.
size_t chainBytes(core::dimension2d<u32> size) {
    size_t texels = size_t(size.Width) * size.Height;
    for (; size.Width != 1 || size.Height != 1; size = halved(size)) texels += size_t(halved(size).Width) * halved(size).Height;
    return texels * bytesPerPixel;
}

// Level 0 of file.pixels is in place (bytes) and the chain's room reserved; each smaller level is made
// from the averages of the one above it. With top given, level 0 was made from those averages (the
// image's larger levels left out), and the chain goes on from them.
void appendMipmapLevels(CheckedFile& file, std::vector<TexelSum> top = {}) {
    const size_t levelZero = size_t(file.size.Width) * file.size.Height * bytesPerPixel;
    file.pixels.resize(chainBytes(file.size));
    const u8* source = file.pixels.data();
    u8* target = file.pixels.data() + levelZero;
    std::vector<TexelSum> above = std::move(top), level;
    core::dimension2d<u32> aboveSize = file.size;
    while (aboveSize.Width != 1 || aboveSize.Height != 1) {
        const core::dimension2d<u32> size = halved(aboveSize);
        const u32 width = aboveSize.Width;
        if (above.empty())
            shrink([&](TexelSum& sum, u32 x, u32 y, f64 weight) {
                       addAverage(sum, averageOf(source + (size_t(y) * width + x) * bytesPerPixel), weight);
                   },
                   aboveSize, size, level);
        else
            shrink([&](TexelSum& sum, u32 x, u32 y, f64 weight) { addAverage(sum, above[size_t(y) * width + x], weight); },
                   aboveSize, size, level);
        writeLevel(level, target);
        target += level.size() * bytesPerPixel;
        std::swap(above, level);
        aboveSize = size;
    }
}

// Receives an image's rows as they are decoded (A8R8G8B8 bytes, top to bottom): either into level 0 of
// file.pixels, or, with levels left out, straight into the averages of the first level kept, each the
// mean of a whole block of 2^levels by 2^levels texels, as the chain of halvings would make it, without
// the full-size image ever being held.
struct RowSink {
    CheckedFile& file;
    const LevelsUnneeded& levelsUnneeded;
    u32 levelsAsked = 0;    // by levelsUnneeded, for the image's size
    u32 levelsLeftOut = 0;  // as the rows come
    std::vector<TexelSum> blocks;  // of the first level kept, while levels are left out
    std::vector<u8> row;          // the row being decoded, while levels are left out

    // Prepares for an image of the given size, leaving out levels only where its rows come one by one
    // and every side divides evenly (else the image is decoded whole, and its levels left out after).
    void begin(u32 width, u32 height, bool rowByRow) {
        levelsAsked = levelsUnneeded ? levelsUnneeded(core::dimension2d<u32>(width, height)) : 0;
        const u32 block = 1u << levelsAsked;
        levelsLeftOut = rowByRow && width % block == 0 && height % block == 0 ? levelsAsked : 0;
        file.size.set(width >> levelsLeftOut, height >> levelsLeftOut);
        if (levelsLeftOut == 0) {
            file.pixels.reserve(chainBytes(file.size));
            file.pixels.resize(size_t(width) * height * bytesPerPixel);
            return;
        }
        blocks.assign(size_t(file.size.Width) * file.size.Height, TexelSum{});
        row.resize(size_t(width) * bytesPerPixel);
        file.pixels.reserve(chainBytes(file.size));
    }

    // Where row y is to be decoded.
    u8* rowAt(u32 y) {
        return levelsLeftOut == 0 ? file.pixels.data() + size_t(y) * file.size.Width * bytesPerPixel : row.data();
    }

    // Row y has been decoded at rowAt(y).
    void rowDone(u32 y) {
        if (levelsLeftOut == 0) return;
        const f64 w = 1.0 / f64(1u << (2 * levelsLeftOut));
        TexelSum* out = &blocks[size_t(y >> levelsLeftOut) * file.size.Width];
        const u32 width = file.size.Width << levelsLeftOut;
        for (u32 x = 0; x < width; ++x) addAverage(out[x >> levelsLeftOut], averageOf(&row[size_t(x) * bytesPerPixel]), w);
    }

    // All rows are in: level 0 is written, then the smaller levels.
    void end() {
        if (levelsLeftOut == 0) return appendMipmapLevels(file);
        file.pixels.resize(size_t(file.size.Width) * file.size.Height * bytesPerPixel);
        writeLevel(blocks, file.pixels.data());
        std::vector<u8>().swap(row);
        appendMipmapLevels(file, std::move(blocks));
    }
};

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
bool decodePng(const std::string& bytes, RowSink& sink) {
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
    // An interlaced image comes in passes, not rows: it is decoded whole.
    sink.begin(width, height, png_get_interlace_type(png, info) == PNG_INTERLACE_NONE);
    if (sink.levelsLeftOut == 0) {
        rows.resize(height);
        for (u32 y = 0; y < height; ++y) rows[y] = sink.rowAt(y);
        png_read_image(png, rows.data());
    } else
        for (u32 y = 0; y < height; ++y) {
            png_read_row(png, sink.rowAt(y), nullptr);
            sink.rowDone(y);
        }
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
bool decodeJpeg(const std::string& bytes, RowSink& sink) {
    jpeg_decompress_struct jpeg;
    JpegErrors errors;
    jpeg.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    errors.manager.output_message = jpegMessage;
    if (setjmp(errors.escape)) {
        jpeg_destroy_decompress(&jpeg);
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
    sink.begin(jpeg.output_width, jpeg.output_height, true);
    while (jpeg.output_scanline < jpeg.output_height) {
        const u32 y = jpeg.output_scanline;
        JSAMPROW row = sink.rowAt(y);
        jpeg_read_scanlines(&jpeg, &row, 1);
        sink.rowDone(y);
    }
    jpeg_finish_decompress(&jpeg);
    jpeg_destroy_decompress(&jpeg);
    return true;
}

// Drops the largest levels of a decoded image's mipmap chain, so that its level `levels` (or its 1 by 1
// level, if the chain is shorter) becomes level 0. Returns how many were dropped.
u32 leaveOutLevels(CheckedFile& file, u32 levels) {
    size_t offset = 0;
    u32 dropped = 0;
    for (; dropped < levels && (file.size.Width > 1 || file.size.Height > 1); ++dropped) {
        offset += size_t(file.size.Width) * file.size.Height * bytesPerPixel;
        file.size = halved(file.size);
    }
    if (offset > 0) std::vector<u8>(file.pixels.begin() + std::ptrdiff_t(offset), file.pixels.end()).swap(file.pixels);
    return dropped;
}

}  // namespace

bool decodeImage(const std::string& bytes, CheckedFile& file, const LevelsUnneeded& levelsUnneeded) {
    RowSink sink{file, levelsUnneeded, 0, 0, {}, {}};
    const bool png = bytes.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) == 0;
    if (!(png ? decodePng(bytes, sink) : decodeJpeg(bytes, sink)) || file.size.Width == 0 || file.size.Height == 0) {
        file.pixels.clear();
        return false;
    }
    sink.end();
    file.levelsLeftOut = sink.levelsLeftOut + leaveOutLevels(file, sink.levelsAsked - sink.levelsLeftOut);
    return true;
}
