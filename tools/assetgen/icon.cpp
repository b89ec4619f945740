// The application icon for desktop menus: a quill feather standing over a dusk moor with a low sun,
// on a rounded tile, written as PNGs of every size the hicolor icon theme asks for.
#include "tools/assetgen/icon.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "tools/assetgen/image_canvas.h"
#include "tools/assetgen/image_shapes.h"

using namespace image;

namespace {

// Square sizes in pixels; menus and launchers pick the nearest one.
constexpr int iconSizes[] = {16, 24, 32, 48, 64, 128, 256};
// Every shape is designed on a 256-unit square and sampled at the size being written.
constexpr float designSize = 256;
constexpr float tileHalf = 120;     // half side of the tile, design units
constexpr float tileCorner = 44;    // corner radius of the tile
constexpr float horizon = 168;      // design row where the moor meets the sky
constexpr int supersample = 4;      // samples per pixel side: small sizes stay crisp but smooth

const Colour skyTopColour{0.20f, 0.13f, 0.38f};
const Colour skyLowColour{0.96f, 0.55f, 0.28f};
const Colour sunColour{1.0f, 0.86f, 0.52f};
const Colour moorFarColour{0.28f, 0.18f, 0.32f};
const Colour moorNearColour{0.11f, 0.08f, 0.14f};
const Colour quillColour{0.97f, 0.95f, 0.90f};
const Colour quillShadeColour{0.72f, 0.70f, 0.78f};
const Colour nibColour{0.80f, 0.62f, 0.28f};  // brass, to stand out against the dark moor

float sdRoundedSquare(Vec2 p, float half, float corner) {
    return sdBox(p, {0, 0}, {half - corner, half - corner}) - corner;
}

// Two rolling hills: a pale far ridge and a dark near one, both rising toward the left.
float farRidge(float x) { return horizon - 10 + 9 * std::sin(x * 0.035f) - 0.05f * x; }
float nearRidge(float x) { return horizon + 22 + 7 * std::sin(x * 0.05f + 1.3f) - 0.08f * x; }

// The feather lies along a line from the nib (lower left) to its tip (upper right); q is the point in
// the feather's own frame: x from the nib toward the tip, y across.
Colour paintQuill(const Colour& under, Vec2 q, float pixel) {
    const auto edge = [pixel](float d) { return coverage(d / pixel); };
    const float quillLength = 200;
    const float vaneStart = 40;  // the bare shaft between nib and vane
    Colour c = under;
    const float vane = sdLeaf(q, {vaneStart, 0}, quillLength - vaneStart, 26);
    // Barbs: fine stripes slanting back from the shaft, shaded darker on the lower side.
    const float barbs = 0.5f + 0.5f * std::sin((q.x + std::fabs(q.y) * 1.6f) * 0.55f);
    const Colour vaneColour = mix(quillColour, quillShadeColour, (q.y > 0 ? 0.55f : 0.1f) + 0.25f * barbs);
    c = over(c, Colour{0, 0, 0, 0.35f}, edge(vane - 3));  // a thin dark outline against the sky
    c = over(c, vaneColour, edge(vane));
    c = over(c, quillShadeColour, edge(sdSegment(q, {vaneStart - 8, 0}, {quillLength - 6, 0}, 1.6f)));
    c = over(c, quillColour, edge(sdSegment(q, {14, 0}, {vaneStart, 0}, 3.2f)));
    c = over(c, nibColour, edge(std::max(sdSegment(q, {0, 0}, {16, 0}, 3.6f), -q.x)));
    return c;
}

Colour iconPixel(Vec2 p, float pixel) {
    const auto edge = [pixel](float d) { return coverage(d / pixel); };
    const Vec2 centred{p.x - designSize / 2, p.y - designSize / 2};

    Colour c = mix(skyTopColour, skyLowColour, smoothstep(40, horizon, p.y));
    const float sun = sdCircle(p, {170, horizon - 12}, 30);
    c = mix(c, sunColour, 0.35f * clamp01(1 - (sun + 30) / 70));  // glow
    c = over(c, sunColour, edge(sun));
    c = over(c, moorFarColour, edge(farRidge(p.x) - p.y));
    c = over(c, moorNearColour, edge(nearRidge(p.x) - p.y));

    const Vec2 nib{66, 214}, tip{196, 50};
    const Vec2 along = (tip - nib) * (1 / length(tip - nib));
    const Vec2 rel = p - nib;
    c = paintQuill(c, {dot(rel, along), along.x * rel.y - along.y * rel.x}, pixel);

    c.a = edge(sdRoundedSquare(centred, tileHalf, tileCorner));
    return c;
}

// Averages supersample^2 samples per pixel; colours are weighted by alpha so the edge keeps its hue.
Canvas makeIcon(int size) {
    Canvas canvas(size, size, {});
    const float pixel = designSize / size;
    const float sample = pixel / supersample;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            Colour sum{0, 0, 0, 0};
            for (int sy = 0; sy < supersample; ++sy)
                for (int sx = 0; sx < supersample; ++sx) {
                    const Vec2 p{(x + (sx + 0.5f) / supersample) * pixel, (y + (sy + 0.5f) / supersample) * pixel};
                    const Colour c = iconPixel(p, sample);
                    sum = {sum.r + c.r * c.a, sum.g + c.g * c.a, sum.b + c.b * c.a, sum.a + c.a};
                }
            const float n = supersample * supersample;
            canvas.at(x, y) = sum.a > 0 ? Colour{sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a / n} : Colour{0, 0, 0, 0};
        }
    return canvas;
}

}  // namespace

void writeIcons(const std::string& runDir) {
    for (int size : iconSizes) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        const std::string dir = runDir + "/icons/hicolor/" + name + "/apps";
        std::filesystem::create_directories(dir);
        writePng(dir + "/quillmoor.png", makeIcon(size));
    }
}
