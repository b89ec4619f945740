// The show's eight images: grass and street that tile under the scrolling hero, two round painted
// emblems for the spinning panels, the smoke puff, and the three end titles.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "tools/assetgen/assetgen.h"
#include "tools/assetgen/image_canvas.h"
#include "tools/assetgen/image_shapes.h"
#include "tools/assetgen/image_text.h"
#include "tools/assetgen/numbers.h"

namespace {

using namespace image;
using assetgen::Random;
using assetgen::pi;
constexpr int jpegQuality = 92;
constexpr int smokeJpegQuality = 98;  // smooth gradients band at lower qualities

// One repeat of grass or street covers 10 by 10 world units, about half the screen seen from the
// cameras 10 units away, so 512 pixels keep it sharp.
constexpr int groundSize = 512;
constexpr int grassBlades = 14000;
constexpr int daisies = 36;

// Street rows (v, pixels from the top); the layout is mirrored about the centre line.
constexpr int streetSize = 512;
constexpr int kerbWidth = 34;          // light kerb stones at both edges
constexpr int kerbJoint = 64;          // one stone every 64 pixels along u
constexpr int gutterWidth = 10;        // dark shadowed strip inside each kerb
constexpr int edgeLineRow = 62;        // centre of the solid edge line
constexpr float edgeLineHalf = 2.5f;
constexpr float centreHalf = 6.5f;     // half-width of the dashed centre line
constexpr int dashPeriod = 256;        // two dashes per repeat, one centred on the seam
constexpr int dashLength = 128;

// Emblems: the panels are 150 to 250 units across and fill the background behind the hero, magnified
// several times, so they get 1024 pixels. They are designed on a 512-unit square (the units of every
// shape below) and sampled at two pixels per unit.
constexpr int emblemSize = 1024;
constexpr float emblemDesign = 512;
constexpr float emblemRadius = 250;    // outer edge in design units from the centre
constexpr float emblemFeather = 3;     // width of the soft alpha edge, design units
// The drum's open middle, design units: the tree stands behind the large drum panel and shows through
// it from the back camera, wherever it is in its turn.
constexpr float drumWindow = 112;
constexpr float drumHoop = 126;         // outer edge of the wooden hoop around the window
constexpr float drumSymbols = 158;      // radius of the ring of painted symbols

// Smoke: a 5 to 6 unit billboard spans a few hundred pixels; the puff is soft, so 128 is plenty.
constexpr int smokeSize = 128;
constexpr float smokeRadius = 56;      // nothing lit beyond this, so the border stays exactly black

// End titles, laid out on a 1024 x 768 window (the show scales that layout to its own window): each
// image covers the part of the layout that holds its text, centred on column 512, and is made at
// titleTexels texels per layout pixel, so that a title stays sharp on windows up to 3840 x 2160 and
// averages down to the layout's own pixels at 1024 x 768. The name sits at the top, the tag line under
// it, the credits in the lower third, which leaves the hero in the middle of the screen uncovered.
// The show (timeline/timeline.cpp) places the images' tops at rows 0, 130 and 560 of the layout.
constexpr int titleTexels = 4;         // per pixel of the 1024 x 768 layout, along each side
constexpr int nameWidth = 704;         // layout columns 160..863
constexpr int nameHeight = 152;        // layout rows 0..151
constexpr int nameBaseline = 96;       // layout row 96
constexpr int partyWidth = 624;        // layout columns 200..823
constexpr int partyHeight = 64;        // layout rows 130..193
constexpr int partyBaseline = 42;      // layout row 172
constexpr int creditsWidth = 832;      // layout columns 96..927
constexpr int creditsHeight = 140;     // layout rows 560..699
constexpr int creditsHeadBaseline = 38;  // layout row 598
constexpr int creditsTeamBaseline = 102; // layout row 662
const std::string fontDir = "/usr/share/fonts/truetype/dejavu/";

const Colour transparent{0, 0, 0, 0};

// Texture maths is single precision: a draw from the shared generator, as a float.
float between(Random& random, float lo, float hi) { return static_cast<float>(random.range(lo, hi)); }

// Blends a stroke into a tiling canvas, wrapping at the edges so strokes that cross a seam continue
// on the opposite side.
void paintWrapped(Canvas& canvas, int x, int y, const Colour& c, float cover) {
    paintOver(canvas, (x % canvas.width + canvas.width) % canvas.width,
              (y % canvas.height + canvas.height) % canvas.height, c, cover);
}

// Grass: a mottled green bed of clumps and dry patches, covered by thousands of short blades
// and a sprinkle of daisies, all wrapping across the edges.
Canvas makeGrass() {
    Canvas canvas(groundSize, groundSize, {});
    const Colour soil{0.16f, 0.24f, 0.07f}, lush{0.25f, 0.48f, 0.12f}, dry{0.52f, 0.55f, 0.22f};
    for (int y = 0; y < groundSize; ++y)
        for (int x = 0; x < groundSize; ++x) {
            const float u = (x + 0.5f) / groundSize, v = (y + 0.5f) / groundSize;
            const float clumps = tiledFbm(u, v, 6, 5, 11);
            const float patches = smoothstep(0.58f, 0.72f, tiledFbm(u, v, 3, 4, 12));
            const float grain = tiledFbm(u, v, 64, 2, 13);
            Colour c = mix(soil, lush, smoothstep(0.3f, 0.7f, clumps));
            c = mix(c, dry, 0.55f * patches);
            canvas.at(x, y) = scaled(c, 0.8f + 0.4f * grain);
        }

    Random random(2024);
    for (int i = 0; i < grassBlades; ++i) {
        const Vec2 root{between(random, 0, groundSize), between(random, 0, groundSize)};
        const float angle = between(random, 0, 2 * pi<float>);
        const float len = between(random, 5, 14);
        const Vec2 tip = root + Vec2{std::cos(angle), std::sin(angle)} * len;
        const float u = root.x / groundSize, v = root.y / groundSize;
        const float dryness = smoothstep(0.58f, 0.72f, tiledFbm(u, v, 3, 4, 12));
        Colour blade = mix(Colour{0.30f, 0.58f, 0.14f}, Colour{0.62f, 0.64f, 0.28f}, dryness * 0.7f);
        blade = mix(blade, Colour{0.55f, 0.80f, 0.30f}, between(random, 0, 0.5f));
        blade = scaled(blade, between(random, 0.7f, 1.15f));
        const int x0 = static_cast<int>(std::floor(std::min(root.x, tip.x))) - 2;
        const int x1 = static_cast<int>(std::ceil(std::max(root.x, tip.x))) + 2;
        const int y0 = static_cast<int>(std::floor(std::min(root.y, tip.y))) - 2;
        const int y1 = static_cast<int>(std::ceil(std::max(root.y, tip.y))) + 2;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const Vec2 p{x + 0.5f, y + 0.5f};
                // Blades taper from root to tip and brighten where the light catches them.
                const float along = std::clamp(dot(p - root, tip - root) / (len * len), 0.0f, 1.0f);
                const float d = sdSegment(p, root, tip, 0.9f * (1 - 0.6f * along));
                paintWrapped(canvas, x, y, scaled(blade, 0.85f + 0.35f * along), coverage(d) * 0.9f);
            }
    }

    for (int i = 0; i < daisies; ++i) {
        const Vec2 centre{between(random, 0, groundSize), between(random, 0, groundSize)};
        const float turn = between(random, 0, pi<float>);
        for (int y = static_cast<int>(centre.y) - 6; y <= static_cast<int>(centre.y) + 6; ++y)
            for (int x = static_cast<int>(centre.x) - 6; x <= static_cast<int>(centre.x) + 6; ++x) {
                const Vec2 p = Vec2{x + 0.5f, y + 0.5f} - centre;
                const Vec2 q = sectorFrame({p.x * std::cos(turn) + p.y * std::sin(turn),
                                            p.y * std::cos(turn) - p.x * std::sin(turn)}, 8, 0);
                paintWrapped(canvas, x, y, {0.96f, 0.95f, 0.90f}, coverage(sdLeaf(q, {1.0f, 0}, 4.2f, 1.1f)));
                paintWrapped(canvas, x, y, {0.98f, 0.78f, 0.15f}, coverage(sdCircle(p, {0, 0}, 1.4f)));
            }
    }
    return canvas;
}

// Distance in pixels from row y to the nearer long edge of the street (rows 0 and size-1 mirror).
float fromEdge(float y) { return std::min(y, streetSize - y); }

// Street: asphalt along u, kerbs at both v edges, solid edge lines and a dashed centre line whose
// period divides the width, so the dashes run on unbroken from one repeat to the next.
Canvas makeStreet() {
    Canvas canvas(streetSize, streetSize, {});
    const Colour asphalt{0.26f, 0.26f, 0.27f}, patch{0.17f, 0.17f, 0.18f};
    const Colour kerb{0.66f, 0.64f, 0.60f}, joint{0.22f, 0.21f, 0.20f};
    const Colour paint{0.93f, 0.91f, 0.82f};
    for (int y = 0; y < streetSize; ++y)
        for (int x = 0; x < streetSize; ++x) {
            const float u = (x + 0.5f) / streetSize, v = (y + 0.5f) / streetSize;
            const float edge = fromEdge(y + 0.5f);
            const float grain = tiledFbm(u, v, 128, 2, 21);
            const float speckle = tiledFbm(u, v, 256, 1, 22);
            Colour c = scaled(asphalt, 0.75f + 0.5f * grain);
            c = mix(c, patch, 0.45f * smoothstep(0.6f, 0.66f, tiledFbm(u, v, 4, 4, 23)));
            c = scaled(c, speckle > 0.8f ? 1.35f : speckle < 0.15f ? 0.7f : 1.0f);

            // The gutter darkens toward the kerb, where the kerb's shadow falls.
            const float gutter = 1 - smoothstep(kerbWidth, kerbWidth + gutterWidth, edge);
            c = scaled(c, 1 - 0.45f * gutter);

            // Worn paint dims but never disappears, so every dash keeps its full length.
            const float paintAmount = 0.65f + 0.35f * smoothstep(0.3f, 0.5f, tiledFbm(u, v, 32, 3, 24));
            const float edgeLine = coverage(std::fabs(edge - edgeLineRow) - edgeLineHalf);
            c = mix(c, paint, edgeLine * paintAmount);
            const float along = std::fmod(x + 0.5f + dashLength / 2.0f, static_cast<float>(dashPeriod));
            const float dash = coverage(sdBox({along, y + 0.5f}, {dashLength / 2.0f, streetSize / 2.0f},
                                              {dashLength / 2.0f - 1, centreHalf}));
            c = mix(c, paint, dash * paintAmount);

            // Kerb stones: pale, slightly rough, with a dark joint every kerbJoint pixels, placed
            // between seams so that no joint falls on the texture's edge.
            const float stone = coverage(edge - kerbWidth);
            const float jointX = std::fabs(std::fmod(x + 0.5f, static_cast<float>(kerbJoint)) - kerbJoint / 2.0f);
            Colour kerbColour = scaled(kerb, 0.85f + 0.3f * tiledFbm(u, v, 32, 3, 25));
            kerbColour = scaled(kerbColour, 0.9f + 0.1f * smoothstep(0, kerbWidth, edge));
            kerbColour = mix(kerbColour, joint, coverage(jointX - 1.2f));
            canvas.at(x, y) = mix(c, kerbColour, stone);
        }
    return canvas;
}

// Earth and life: a globe of sea and land inside a ring of leaves and seeds, framed by a bronze rim.
Colour gaiaPixel(Vec2 p, float pixel) {
    const auto edge = [pixel](float d) { return coverage(d / pixel); };
    const float r = length(p);
    const Colour bronze{0.55f, 0.36f, 0.16f}, gold{0.93f, 0.74f, 0.30f};
    const Colour deepGreen{0.07f, 0.22f, 0.16f};

    Colour c = mix(bronze, scaled(bronze, 0.6f), smoothstep(236, 250, r));
    c = over(c, gold, edge(std::fabs(r - 239) - 1.0f));
    const Vec2 rivet = sectorFrame(p, 24, 0);
    c = over(c, gold, edge(sdCircle(rivet, {244, 0}, 2.6f)));

    c = over(c, deepGreen, edge(r - 233));
    const Vec2 leafFrame = sectorFrame(p, 16, 0);
    const float leaf = sdLeaf(leafFrame, {174, 0}, 54, 13);
    const float towardTip = clamp01((leafFrame.x - 174) / 54);
    const Colour leafColour = mix(Colour{0.18f, 0.50f, 0.16f}, Colour{0.62f, 0.84f, 0.30f}, towardTip);
    c = over(c, leafColour, edge(leaf));
    c = over(c, Colour{0.10f, 0.30f, 0.10f}, edge(sdSegment(leafFrame, {176, 0}, {224, 0}, 0.8f)) * edge(leaf));
    const Vec2 seedFrame = sectorFrame(p, 16, pi<float> / 16);
    c = over(c, gold, edge(sdCircle(seedFrame, {218, 0}, 5)));
    c = over(c, gold, edge(sdCircle(seedFrame, {196, 0}, 3)));

    c = over(c, gold, edge(sdRing(r, 160, 168)));
    c = over(c, Colour{0.42f, 0.26f, 0.08f}, edge(std::fabs(r - 164) - 0.6f));

    // The globe, lit from the upper left, with land from noise in greens and ochres.
    const float radius = 158;
    const Vec2 n = p * (1 / radius);
    const float light = clamp01(0.45f + 0.55f * (-0.5f * n.x - 0.6f * n.y + 0.62f * std::sqrt(clamp01(1 - dot(n, n)))));
    const float land = tiledFbm(0.5f + n.x * 0.5f, 0.5f + n.y * 0.5f, 4, 5, 31);
    Colour globe = mix(Colour{0.05f, 0.20f, 0.48f}, Colour{0.16f, 0.46f, 0.78f}, light);
    const float desert = smoothstep(0.6f, 0.78f, tiledFbm(0.5f + n.x * 0.5f, 0.5f + n.y * 0.5f, 3, 3, 32));
    const Colour ground = mix(Colour{0.20f, 0.46f, 0.14f}, Colour{0.66f, 0.56f, 0.28f}, 0.8f * desert);
    globe = mix(globe, scaled(ground, 0.45f + 0.7f * light), smoothstep(0.525f, 0.535f, land));
    globe = mix(globe, Colour{0.85f, 0.80f, 0.55f}, 0.6f * (1 - smoothstep(0.0f, 0.006f, std::fabs(land - 0.53f))));
    globe = mix(globe, Colour{0.75f, 0.90f, 1.0f}, 0.5f * smoothstep(radius - 14, radius, r));
    return over(c, globe, edge(r - radius));
}

// A painted ring drum: wooden rim with brass tacks, a mottled hide around an open middle bound by a
// tacked wooden hoop, a band of teeth, cross arms and a ring of figures and trees in ochre and soot.
Colour drumPixel(Vec2 p, float pixel) {
    const auto edge = [pixel](float d) { return coverage(d / pixel); };
    const float r = length(p);
    const float angle = std::atan2(p.y, p.x);
    const Colour ochre{0.64f, 0.16f, 0.07f}, soot{0.16f, 0.09f, 0.06f};

    const float grain = periodicNoise(angle / (2 * pi<float>) * 96, r * 0.35f, 96, 41);
    const float bevel = 1 - std::fabs(r - 241) / 12;
    Colour c = scaled(mix(Colour{0.33f, 0.17f, 0.07f}, Colour{0.58f, 0.34f, 0.15f}, grain), 0.7f + 0.45f * bevel);
    const Vec2 tack = sectorFrame(p, 20, 0);
    const float tackShape = sdCircle(tack, {241, 0}, 4.2f);
    const Colour brass = mix(Colour{0.55f, 0.42f, 0.16f}, Colour{1.0f, 0.90f, 0.55f}, clamp01(0.5f - (tack.x - 241 + tack.y) / 6));
    c = over(c, brass, edge(tackShape));

    // The hide: parchment with fibres and stains, darker toward the rim where it is stretched over wood.
    const Vec2 uv{0.5f + p.x / 512, 0.5f + p.y / 512};
    const float mottle = tiledFbm(uv.x, uv.y, 6, 5, 42);
    Colour hide = mix(Colour{0.70f, 0.56f, 0.38f}, Colour{0.92f, 0.82f, 0.62f}, mottle);
    hide = scaled(hide, 1 - 0.35f * smoothstep(150, 230, r) - 0.25f * (1 - smoothstep(drumHoop, drumHoop + 24, r)));
    c = over(c, hide, edge(r - 230));
    c = over(c, soot, edge(std::fabs(r - 230) - 1.2f));

    // The inner hoop: the same wood and brass as the rim, round the window.
    const float hoopMiddle = (drumWindow + drumHoop) / 2;
    const float hoopBevel = 1 - std::fabs(r - hoopMiddle) / ((drumHoop - drumWindow) / 2);
    const Colour hoop = scaled(mix(Colour{0.33f, 0.17f, 0.07f}, Colour{0.58f, 0.34f, 0.15f}, grain), 0.7f + 0.45f * hoopBevel);
    c = over(c, hoop, edge(r - drumHoop));
    const Vec2 hoopTack = sectorFrame(p, 12, 0);
    c = over(c, brass, edge(sdCircle(hoopTack, {hoopMiddle, 0}, 3.2f)));
    c = over(c, soot, edge(std::fabs(r - drumHoop) - 1.2f));

    // Paint soaks into the hide unevenly.
    const float soak = 0.75f + 0.25f * tiledFbm(uv.x, uv.y, 24, 3, 43);
    const Colour ochrePaint{ochre.r, ochre.g, ochre.b, soak}, sootPaint{soot.r, soot.g, soot.b, soak};
    // A brush leaves no perfectly straight edge: every painted shape's outline wavers a little.
    const float brush = 1.4f * (tiledFbm(uv.x, uv.y, 48, 2, 44) - 0.5f);
    const auto painted = [&](float d) { return edge(d + brush); };

    c = over(c, ochrePaint, painted(std::fabs(r - 216) - 2.5f));
    c = over(c, ochrePaint, painted(std::fabs(r - 196) - 1.5f));
    const Vec2 tooth = sectorFrame(p, 36, 0);
    const float toothShape = std::max(tooth.x - 214, std::fabs(tooth.y) - (tooth.x - 198) * 0.45f);
    c = over(c, ochrePaint, painted(toothShape));

    // Cross arms dividing the drum into quarters, drawn as double lines.
    const Vec2 arm = sectorFrame(p, 4, 0);
    for (float side : {-5.0f, 5.0f})
        c = over(c, ochrePaint, painted(sdSegment(arm, {drumHoop + 6, side}, {194, side}, 1.6f)));

    // Ring of eight symbols between the arms, heads pointing outward: dancers and trees alternating.
    const Vec2 s = sectorFrame(p, 8, pi<float> / 8);
    const int which = static_cast<int>(std::floor((angle - pi<float> / 8 + 2 * pi<float>) / (pi<float> / 4) + 0.5f)) % 2;
    // Symbol frame: x outward from the symbol's centre, drawn at 0.8 of the shapes' units.
    const float symbolScale = 0.8f;
    const Vec2 q = Vec2{s.x - drumSymbols, s.y} * (1 / symbolScale);
    float symbol;
    if (which == 0) {
        symbol = sdCircle(q, {34, 0}, 8);
        symbol = std::min(symbol, sdSegment(q, {24, 0}, {-8, 0}, 2.6f));
        symbol = std::min(symbol, sdSegment(q, {16, 0}, {30, 18}, 2.2f));
        symbol = std::min(symbol, sdSegment(q, {16, 0}, {30, -18}, 2.2f));
        symbol = std::min(symbol, sdSegment(q, {-8, 0}, {-34, 14}, 2.4f));
        symbol = std::min(symbol, sdSegment(q, {-8, 0}, {-34, -14}, 2.4f));
        c = over(c, sootPaint, painted(symbol * symbolScale));
    } else {
        symbol = sdSegment(q, {-34, 0}, {36, 0}, 2.6f);
        for (float level : {-14.0f, 4.0f, 20.0f}) {
            const float spread = 20 - (level + 14) * 0.3f;
            symbol = std::min(symbol, sdSegment(q, {level + 12, 0}, {level, spread}, 2.2f));
            symbol = std::min(symbol, sdSegment(q, {level + 12, 0}, {level, -spread}, 2.2f));
        }
        c = over(c, ochrePaint, painted(symbol * symbolScale));
    }
    return c;
}

// A round emblem, open in the middle out to `window` design units (0 for none): colours from `paint`
// everywhere, alpha fading to nothing over emblemFeather at the rim and at the window's edge; the
// edge colours continue beyond them so filtering never drags in a dark fringe.
template <typename Paint>
Canvas makeEmblem(Paint paint, float window) {
    Canvas canvas(emblemSize, emblemSize, {});
    const float pixel = emblemDesign / emblemSize;
    for (int y = 0; y < emblemSize; ++y)
        for (int x = 0; x < emblemSize; ++x) {
            const Vec2 p = Vec2{x + 0.5f - emblemSize / 2.0f, y + 0.5f - emblemSize / 2.0f} * pixel;
            const float r = length(p);
            const float painted = window > 0 ? std::clamp(r, window + 1, emblemRadius - 1) : std::min(r, emblemRadius - 1);
            Colour c = paint(p * (painted / std::max(r, 1e-3f)), pixel);
            c.a = clamp01((emblemRadius - r) / emblemFeather);
            if (window > 0) c.a = std::min(c.a, clamp01((r - window) / emblemFeather));
            canvas.at(x, y) = c;
        }
    return canvas;
}

// Smoke: a soft, slightly lumpy puff, white at the middle and black from smokeRadius outward.
Canvas makeSmoke() {
    Canvas canvas(smokeSize, smokeSize, {0, 0, 0, 1});
    const float centre = smokeSize / 2.0f;
    const float centreBillow = tiledFbm(0.5f, 0.5f, 4, 4, 51);
    for (int y = 0; y < smokeSize; ++y)
        for (int x = 0; x < smokeSize; ++x) {
            const Vec2 p{x + 0.5f - centre, y + 0.5f - centre};
            const float billow = tiledFbm(0.5f + p.x / smokeSize, 0.5f + p.y / smokeSize, 4, 4, 51);
            const float reach = smokeRadius * (0.75f + 0.25f * billow);
            const float t = clamp01(length(p) / reach);
            // A steep falloff keeps most of the sprite dim, so many puffs added on top of each other
            // still show a soft edge instead of a hard white column.
            const float falloff = (1 - t * t) * (1 - t * t);
            const float level = clamp01(falloff * falloff * (0.75f + 0.25f * billow) / (0.75f + 0.25f * centreBillow));
            canvas.at(x, y) = {level, level, level, 1};
        }
    return canvas;
}

// A title's style at titleTexels texels per layout pixel: every length in it scaled to match.
TextStyle titleStyle(const std::string& font, int size, int tracking, float outlineRadius, int shadowOffset, int shadowBlur) {
    TextStyle style;
    style.fontFile = fontDir + font;
    style.pixelSize = size * titleTexels;
    style.tracking = tracking * titleTexels;
    style.outlineRadius = outlineRadius * titleTexels;
    style.shadowOffset = shadowOffset * titleTexels;
    style.shadowBlur = shadowBlur * titleTexels;
    style.fillTop = {1.0f, 0.93f, 0.66f};
    style.fillBottom = {0.88f, 0.55f, 0.18f};
    style.outline = {0.10f, 0.05f, 0.02f};
    return style;
}

// A transparent title image of the layout size width x height, at titleTexels texels per pixel.
Canvas titleCanvas(int width, int height) { return Canvas(width * titleTexels, height * titleTexels, transparent); }

// One line centred on the image, its baseline on layout row baseline of the image.
void drawTitleLine(Canvas& canvas, const TextStyle& style, const std::string& text, int baseline) {
    drawTextLine(canvas, style, text, canvas.width / 2, baseline * titleTexels);
}

// The image must hold all of its text, with a clear edge all round: ink on an edge would be cut off.
const Canvas& checkedTitle(const Canvas& canvas, const char* what) {
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; x += (y == 0 || y == canvas.height - 1) ? 1 : canvas.width - 1)
            if (canvas.at(x, y).a >= 0.5f / 255)  // written as an alpha of 1 or more
                throw std::runtime_error(std::string("the ") + what + " title's text reaches its edge");
    return canvas;
}

Canvas makeName() {
    Canvas canvas = titleCanvas(nameWidth, nameHeight);
    drawTitleLine(canvas, titleStyle("DejaVuSerif-Bold.ttf", 104, 6, 4.5f, 6, 3), "Quillmoor", nameBaseline);
    return checkedTitle(canvas, "name");
}

Canvas makePartyCoded() {
    Canvas canvas = titleCanvas(partyWidth, partyHeight);
    TextStyle style = titleStyle("DejaVuSerif-Italic.ttf", 34, 1, 2.5f, 3, 2);
    style.fillTop = {1.0f, 0.98f, 0.92f};
    style.fillBottom = {0.86f, 0.88f, 0.96f};
    drawTitleLine(canvas, style, "\xE2\x80\x94  a party-coded production  \xE2\x80\x94", partyBaseline);
    return checkedTitle(canvas, "party-coded");
}

Canvas makeCredits() {
    Canvas canvas = titleCanvas(creditsWidth, creditsHeight);
    TextStyle head = titleStyle("DejaVuSans-Bold.ttf", 26, 5, 2.5f, 3, 2);
    head.fillTop = {0.92f, 0.95f, 1.0f};
    head.fillBottom = {0.72f, 0.82f, 0.96f};
    drawTitleLine(canvas, head, "CODE  \xC2\xB7  MODELS  \xC2\xB7  TEXTURES  \xC2\xB7  MUSIC", creditsHeadBaseline);
    drawTitleLine(canvas, titleStyle("DejaVuSerif-BoldItalic.ttf", 50, 2, 3.5f, 4, 3), "by the Quillmoor team",
                  creditsTeamBaseline);
    return checkedTitle(canvas, "credits");
}

}  // namespace

void writeTextures(const std::string& runDir) {
    const std::string dir = runDir + "/Textures/";
    writeJpeg(dir + "Grass1.jpg", makeGrass(), jpegQuality);
    writeJpeg(dir + "street_tex.jpg", makeStreet(), jpegQuality);
    writePng(dir + "02_gaia.png", makeEmblem(gaiaPixel, 0));
    writePng(dir + "05_witchdrum.png", makeEmblem(drumPixel, drumWindow));
    writeJpeg(dir + "smoke2.jpg", makeSmoke(), smokeJpegQuality);
    writePng(dir + "name.png", makeName());
    writePng(dir + "partycoded.png", makePartyCoded());
    writePng(dir + "credits.png", makeCredits());
}
