// Canvases, tiling noise, masks and the PNG / JPEG writers shared by every generated texture.
#include "tools/assetgen/image_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

namespace image {

// The width is widened to size_t before multiplying, so the pixel count of a large canvas is not
// computed in int.
Canvas::Canvas(int w, int h, Colour fill)
    : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}

// Hashes a lattice point and seed to a repeatable value from 0 to 1, both ends included. Unsigned
// arithmetic wraps by definition, and the 24 bits kept at the end fit a float exactly.
static float latticeValue(int x, int y, uint32_t seed) {
    uint32_t h = seed * 0x27D4EB2Fu ^ static_cast<uint32_t>(x) * 0x85EBCA6Bu ^ static_cast<uint32_t>(y) * 0xC2B2AE35u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xFFFFFF) / static_cast<float>(0xFFFFFF);
}

// C++'s % keeps the sign of i, hence the second step: for i = -1 and period 8, -1 + 8 gives 7. The
// period must be positive.
static int wrap(int i, int period) { return ((i % period) + period) % period; }

// First and second derivatives are zero at 0 and 1, so neighbouring noise cells join without a
// visible crease.
static float fade(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }

float periodicNoise(float x, float y, int period, uint32_t seed) {
    const float fx = std::floor(x), fy = std::floor(y);
    const int x0 = wrap(static_cast<int>(fx), period), y0 = wrap(static_cast<int>(fy), period);
    // The far corner wraps too, which is what closes the tile: with period 8 and x = 7.5, the
    // corners are 7 and 0.
    const int x1 = wrap(x0 + 1, period), y1 = wrap(y0 + 1, period);
    const float tx = fade(x - fx), ty = fade(y - fy);
    const float top = latticeValue(x0, y0, seed) + (latticeValue(x1, y0, seed) - latticeValue(x0, y0, seed)) * tx;
    const float bottom = latticeValue(x0, y1, seed) + (latticeValue(x1, y1, seed) - latticeValue(x0, y1, seed)) * tx;
    return top + (bottom - top) * ty;
}

// Sums octaves of halving amplitude, each with twice the cells of the one before. The period
// always equals the cells across the tile, so u = 0 and u = 1 match in every octave. Dividing by
// the total weight (1.75 for three octaves) keeps the result within 0 to 1; at least one octave is
// needed.
float tiledFbm(float u, float v, int cells, int octaves, uint32_t seed) {
    float sum = 0, weight = 0, amplitude = 1;
    for (int k = 0; k < octaves; ++k) {
        const int period = cells << k;
        sum += amplitude * periodicNoise(u * period, v * period, period, seed + 7919u * k);
        weight += amplitude;
        amplitude *= 0.5f;
    }
    return sum / weight;
}

float clamp01(float x) { return std::min(1.0f, std::max(0.0f, x)); }

// The edges must differ. Given in descending order they yield a falling ramp instead of a rising
// one.
float smoothstep(float edge0, float edge1, float x) {
    const float t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

Colour mix(const Colour& a, const Colour& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Colour scaled(const Colour& c, float factor) { return {c.r * factor, c.g * factor, c.b * factor, c.a}; }

// Turns a signed distance in pixels, negative inside, into a ramp one pixel wide: -0.5 gives 1, 0
// gives 0.5 and 0.5 gives 0.
float coverage(float d) { return clamp01(0.5f - d); }

// Colours are not premultiplied by alpha, so the blend is divided by the resulting alpha:
// half-covering white on a fully transparent pixel stays white with alpha 0.5, not grey.
Colour over(const Colour& dst, const Colour& src, float cover) {
    const float srcA = clamp01(src.a * cover);
    // Also avoids dividing zero by zero when both colours are transparent.
    if (srcA <= 0) return dst;
    const float outA = srcA + dst.a * (1 - srcA);
    const auto channel = [&](float s, float d) { return (s * srcA + d * dst.a * (1 - srcA)) / outA; };
    return {channel(src.r, dst.r), channel(src.g, dst.g), channel(src.b, dst.b), outA};
}

void paintOver(Canvas& canvas, int x, int y, const Colour& c, float cover) {
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
    canvas.at(x, y) = over(canvas.at(x, y), c, cover);
}

Mask dilate(const Mask& mask, float radius) {
    struct Tap { int dx, dy; float weight; };
    std::vector<Tap> taps;
    const int reach = static_cast<int>(std::ceil(radius));
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            // The disc's rim is softened over one pixel: with radius 1.5 a direct neighbour weighs
            // 1, a diagonal one (1.414 away) about 0.59, and one two pixels away nothing.
            const float w = clamp01(radius + 0.5f - std::sqrt(static_cast<float>(dx * dx + dy * dy)));
            if (w > 0) taps.push_back({dx, dy, w});
        }
    // Each inked pixel spreads to its neighbours: the same maxima as gathering from every neighbour of
    // every pixel (the taps are symmetric), at the cost of the ink alone, which the large titles need.
    Mask out(mask.width, mask.height);
    for (int sy = 0; sy < mask.height; ++sy)
        for (int sx = 0; sx < mask.width; ++sx) {
            const float v = mask.at(sx, sy);
            if (v <= 0) continue;
            for (const Tap& t : taps) {
                const int x = sx - t.dx, y = sy - t.dy;
                if (x < 0 || y < 0 || x >= mask.width || y >= mask.height) continue;
                // Overlapping spreads keep the strongest value rather than adding up, so no result
                // exceeds the brightest input.
                out.at(x, y) = std::max(out.at(x, y), v * t.weight);
            }
        }
    return out;
}

// One box-filter pass along rows (step 1) or columns (step width); outside the mask counts as 0.
static void boxPass(std::vector<float>& values, int count, int lines, int step, int lineStep, int radius) {
    // A copy of the unfiltered line, since the results overwrite values while later windows still
    // need the originals.
    std::vector<float> line(count);
    const float norm = 1.0f / (2 * radius + 1);
    for (int l = 0; l < lines; ++l) {
        const size_t base = static_cast<size_t>(l) * lineStep;
        for (int i = 0; i < count; ++i) line[i] = values[base + static_cast<size_t>(i) * step];
        float sum = 0;
        // The window of element 0 reaches only forward, from 0 to radius.
        for (int i = 0; i <= radius && i < count; ++i) sum += line[i];
        for (int i = 0; i < count; ++i) {
            values[base + static_cast<size_t>(i) * step] = sum * norm;
            // Slides the window to i + 1, so the cost does not grow with the radius. With radius
            // 1, after element 1 (window 0 to 2), element 3 enters and element 0 leaves.
            if (i + radius + 1 < count) sum += line[i + radius + 1];
            if (i - radius >= 0) sum -= line[i - radius];
        }
    }
}

// Three box passes in each direction approximate a Gaussian of standard deviation sqrt(radius^2 +
// radius), about 4.5 pixels for radius 4, while reaching at most 3 * radius pixels along each
// axis.
Mask blur(const Mask& mask, int radius) {
    Mask out = mask;
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(out.values, out.width, out.height, 1, out.width, radius);
        boxPass(out.values, out.height, out.width, out.width, 1, radius);
    }
    return out;
}

static uint8_t toByte(float v) { return static_cast<uint8_t>(std::lround(clamp01(v) * 255.0f)); }

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

static std::unique_ptr<FILE, FileCloser> openForWriting(const std::string& path) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) throw std::runtime_error("cannot write " + path);
    return file;
}

void writePng(const std::string& path, const Canvas& canvas) {
    auto file = openForWriting(path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng's default error handler jumps back here, and the branch turns that into an exception,
    // whose unwinding closes the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng failed on " + path);
    }
    png_init_io(png, file.get());
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, canvas.width, canvas.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(static_cast<size_t>(canvas.width) * 4);
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            const Colour& c = canvas.at(x, y);
            uint8_t* p = &row[static_cast<size_t>(x) * 4];
            // PNG expects colour not multiplied by alpha, which is the form over() produces.
            p[0] = toByte(c.r), p[1] = toByte(c.g), p[2] = toByte(c.b), p[3] = toByte(c.a);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

// Alpha is dropped, not blended, so a transparent pixel is written with its full colour.
void writeJpeg(const std::string& path, const Canvas& canvas, int quality) {
    auto file = openForWriting(path);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file.get());
    cinfo.image_width = canvas.width;
    cinfo.image_height = canvas.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space set beforehand, and resets the other parameters, so quality, coding and
    // sampling must follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.optimize_coding = TRUE;
    // Full-resolution colour: the fine grass blades and thin paint lines would smear at 4:2:0.
    for (int i = 0; i < cinfo.num_components; ++i) cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(canvas.width) * 3);
    // jpeg_write_scanlines advances next_scanline itself, which is what ends this loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < canvas.width; ++x) {
            const Colour& c = canvas.at(x, y);
            uint8_t* p = &row[static_cast<size_t>(x) * 3];
            p[0] = toByte(c.r), p[1] = toByte(c.g), p[2] = toByte(c.b);
        }
        JSAMPROW rowPointer = row.data();
        jpeg_write_scanlines(&cinfo, &rowPointer, 1);
    }
    // Writes out the remaining data, so it must run before the compressor is destroyed and while
    // the file is still open.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
}

}  // namespace image
