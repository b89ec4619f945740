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

// One level of the chain being made, and the sums of its latest rows. A level's row is made from at most
// three rows of the level above, in order, so each level keeps only its latest three: the levels are made
// together, row by row, and never held whole (whole levels of sums, sixteen bytes for each texel of the
// image, cost more time in allocating and clearing than the averaging itself).
const u32 rowsKept = 3;
struct LevelRows {
    core::dimension2d<u32> size;
    std::vector<Footprint> columns;        // each texel's footprint across the level above
    std::vector<TexelSum> rows[rowsKept];  // the sums of row y in rows[y % rowsKept]
    u32 made = 0;                          // rows made so far
    u8* pixels = nullptr;                  // where the level's bytes go
};

// The chain below a level of the image's pixels: every side the same or halved, down to one texel.
struct MipmapChain {
    const u8* source;  // the image's own pixels, the top of the chain
    core::dimension2d<u32> sourceSize;
    std::vector<LevelRows> levels;
};

const TexelSum* sumsOfRow(MipmapChain& chain, size_t level, u32 y);

// Makes row y of a level: each texel the sum of the texels of its footprint in the level above, each with
// the share of the footprint it covers, added row by row and left to right; then writes the row's bytes.
void makeRow(MipmapChain& chain, size_t level, u32 y) {
    LevelRows& rows = chain.levels[level];
    const core::dimension2d<u32> aboveSize = level == 0 ? chain.sourceSize : chain.levels[level - 1].size;
    const Footprint footprintRows = footprint(y, aboveSize.Height, rows.size.Height);
    std::vector<TexelSum>& out = rows.rows[y % rowsKept];
    out.assign(rows.size.Width, TexelSum{});
    for (u32 sy = footprintRows.first; sy <= footprintRows.last; ++sy) {
        const f32 wy = footprintRows.weights[sy - footprintRows.first];
        const u8* bytes = level == 0 ? chain.source + size_t(sy) * aboveSize.Width * bytesPerPixel : nullptr;
        const TexelSum* sums = level == 0 ? nullptr : sumsOfRow(chain, level - 1, sy);
        for (u32 x = 0; x < rows.size.Width; ++x) {
            const Footprint& c = rows.columns[x];
            for (u32 sx = c.first; sx <= c.last; ++sx) {
                const f64 weight = wy * c.weights[sx - c.first];
                if (bytes) {
                    const u8* p = bytes + size_t(sx) * bytesPerPixel;
                    const f64 colour[3] = {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
                    addTexel(out[x], colour, p[3] / 255.0, weight);
                } else {
                    addAverage(out[x], sums[sx], weight);
                }
            }
        }
    }
    // Blue, green, red, alpha, as A8R8G8B8 lies in memory.
    u8* pixels = rows.pixels + size_t(y) * rows.size.Width * bytesPerPixel;
    for (const TexelSum& t : out) {
        const TexelMean mean = meanOf(t);
        for (f64 channel : mean.colour) *pixels++ = toByte(channel);
        *pixels++ = toByte(mean.alpha);
    }
}

// The sums of row y of a level, made (with what they need of the levels above) when first asked for.
// Rows are asked for in order, each at most a footprint's height back from the latest.
const TexelSum* sumsOfRow(MipmapChain& chain, size_t level, u32 y) {
    LevelRows& rows = chain.levels[level];
    while (rows.made <= y) makeRow(chain, level, rows.made++);
    return rows.rows[y % rowsKept].data();
}

void appendMipmapLevels(CheckedFile& file) {
    MipmapChain chain;
    chain.sourceSize = file.size;
    size_t total = size_t(file.size.Width) * file.size.Height;
    for (core::dimension2d<u32> above = file.size; above.Width != 1 || above.Height != 1;) {
        LevelRows rows;
        rows.size = {std::max(above.Width >> 1, 1u), std::max(above.Height >> 1, 1u)};
        rows.columns.resize(rows.size.Width);
        for (u32 x = 0; x < rows.size.Width; ++x) rows.columns[x] = footprint(x, above.Width, rows.size.Width);
        total += size_t(rows.size.Width) * rows.size.Height;
        chain.levels.push_back(std::move(rows));
        above = chain.levels.back().size;
    }
    file.pixels.resize(total * bytesPerPixel);
    chain.source = file.pixels.data();
    u8* next = file.pixels.data() + size_t(file.size.Width) * file.size.Height * bytesPerPixel;
    for (LevelRows& rows : chain.levels) {
        rows.pixels = next;
        next += size_t(rows.size.Width) * rows.size.Height * bytesPerPixel;
    }
    // The last level's one row asks for every row of every level above it.
    if (!chain.levels.empty()) sumsOfRow(chain, chain.levels.size() - 1, 0);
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
