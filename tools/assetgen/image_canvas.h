// Floating-point RGBA canvases for the generated textures: seeded noise that tiles, anti-aliased
// coverage, compositing, and writers for PNG (with alpha) and baseline JPEG, both free of time stamps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace image {

struct Colour {
    float r = 0, g = 0, b = 0, a = 1;
};

// Straight (not premultiplied) colour per pixel, channels from 0 to 1, rows from the top.
struct Canvas {
    int width = 0, height = 0;
    std::vector<Colour> pixels;

    Canvas(int w, int h, Colour fill);
    Colour& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    const Colour& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A single-channel layer: glyph coverage, shape masks, blurred shadows.
struct Mask {
    int width = 0, height = 0;
    std::vector<float> values;

    Mask(int w, int h) : width(w), height(h), values(static_cast<size_t>(w) * h, 0.0f) {}
    float& at(int x, int y) { return values[static_cast<size_t>(y) * width + x]; }
    float at(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }
};

// Value noise on a lattice that wraps every `period` cells, so a texture sampled over exactly
// `period` cells tiles without a seam. Result in [0, 1].
float periodicNoise(float x, float y, int period, uint32_t seed);

// Sum of `octaves` layers of periodicNoise, each twice as fine and half as strong; u and v run
// from 0 to 1 across one tile and `cells` is the coarsest lattice size. Result in [0, 1].
float tiledFbm(float u, float v, int cells, int octaves, uint32_t seed);

float clamp01(float x);
float smoothstep(float edge0, float edge1, float x);
Colour mix(const Colour& a, const Colour& b, float t);
Colour scaled(const Colour& c, float factor);   // scales r, g, b; keeps alpha

// Coverage of a pixel by a shape whose signed distance (pixels, negative inside) is d: a one-pixel
// ramp, which is what makes every edge anti-aliased.
float coverage(float d);

// Porter-Duff "over" on straight alpha: `src`, weighted by coverage (0..1), laid on `dst`.
Colour over(const Colour& dst, const Colour& src, float cover);
// The same on one pixel of a canvas; pixels outside the canvas are ignored.
void paintOver(Canvas& canvas, int x, int y, const Colour& c, float cover);

// Grows a mask by a disc of `radius` pixels (maximum filter): outlines around text.
Mask dilate(const Mask& mask, float radius);
// Box blur applied three times, close to a Gaussian of about `radius` pixels.
Mask blur(const Mask& mask, int radius);

void writePng(const std::string& path, const Canvas& canvas);
void writeJpeg(const std::string& path, const Canvas& canvas, int quality);

}  // namespace image
