// The tree on its round patch of grass, written as a static .X file: model units, y up, origin at the
// foot of the trunk. The show looks at it from above, through a painted panel that hides everything
// more than 20 units below its top, so the tree is an umbrella: a tall trunk and a broad, flat crown
// laid out in rings around the trunk, with alternating greens, blossom and fruit, which reads as a
// wheel while it spins.
#include <cmath>
#include <cstdint>
#include <string>

#include "tools/assetgen/model_xfile.h"
#include "tools/assetgen/numbers.h"

namespace model {
namespace {

using assetgen::pi;
using assetgen::Random;

// Measures, model units.
const double trunkHeight = 98;
const double trunkRadius = 6.0;
const double grassRadius = 86;
const double crownTop = 120;
const int bladeCount = 240;
const int flowerCount = 24;
const int branchCount = 7;
const int lawnBands = 8;

// Crown: a cap cluster on top, then rings of leaf clusters further out and lower down.
struct CrownRing {
    int count;
    double radius, height, size;
};
const double capSize = 12;
const CrownRing crownRings[] = {{8, 21, 106, 12}, {12, 37, 102, 11}};

// The node is drawn at scale 0.2 without renormalising (normals five times longer) under two lights
// about 25 times full strength at its place; at this length lit faces keep their colours.
const double normalLength = 0.004;

const uint64_t seed = 0x7d1e5a3c9b2f4e61ULL;

Colour mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Colour scaled(Colour c, double s) { return {c.r * s, c.g * s, c.b * s}; }

Material material(const char* name, Colour c, double glow) { return {name, c, scaled(c, glow)}; }

const Colour leafDark{0.10, 0.34, 0.10};
const Colour leafLight{0.36, 0.62, 0.14};
const Colour leafTip{0.62, 0.78, 0.26};
const Colour barkDark{0.26, 0.16, 0.09};
const Colour barkLight{0.45, 0.31, 0.18};
const Colour soil{0.20, 0.36, 0.10};
const Colour bladeBase{0.14, 0.38, 0.08};
const Colour bladeTip{0.58, 0.80, 0.24};
const Colour fruitRed{0.86, 0.12, 0.08};
const Colour petalWhite{0.96, 0.92, 0.78};
const Colour blossomPink{0.98, 0.78, 0.84};

// A lumpy leaf cluster: an ellipsoid whose radius wanders at two scales, coloured lighter toward its
// top and mottled vertex by vertex so that it reads as foliage rather than a smooth ball.
void addLeafCluster(Surface& s, Vec3 centre, double size, Colour base, Random& rng) {
    const std::size_t first = s.positions.size();
    addEllipsoid(s, centre, {size, size * 0.78, size}, 9, 13);
    const double a = rng.range(0, 2 * pi<double>), b = rng.range(0, 2 * pi<double>);
    for (std::size_t i = first; i < s.positions.size(); ++i) {
        const Vec3 d = s.positions[i] - centre;
        const Vec3 n = normalized(d);
        const double lumps = 0.12 * std::sin(5 * n.x + a) * std::sin(5 * n.z + b) + 0.06 * std::sin(9 * n.y + a + b);
        const double leaves = 0.05 * std::sin(17 * n.x + b) * std::sin(15 * n.z + a) * std::sin(13 * n.y);
        s.positions[i] = centre + d * (1 + lumps + leaves);
        const double light = 0.5 + 0.5 * n.y;
        Colour c = scaled(mix(scaled(base, 0.7), base, light), rng.range(0.8, 1.12));
        if (n.y > 0.4 && rng.uniform() < 0.35) c = mix(c, leafTip, 0.6 * (n.y - 0.2));
        s.colours.push_back(c);
    }
    computeSmoothNormals(s, first);
}

Surface crown(Random& rng) {
    Surface s;
    s.material = material("Leaves", leafLight, 0.1);
    addLeafCluster(s, {0, crownTop - capSize * 0.78, 0}, capSize, leafLight, rng);
    for (int r = 0; r < 2; ++r) {
        const CrownRing& ring = crownRings[r];
        for (int k = 0; k < ring.count; ++k) {
            const double angle = 2 * pi<double> * (k + 0.5 * r) / ring.count;
            const Vec3 centre{ring.radius * std::cos(angle), ring.height, ring.radius * std::sin(angle)};
            // On the outer ring neighbours alternate between a deep and a bright green: spokes when
            // seen from above.
            const Colour outer = k % 2 == 0 ? leafDark : mix(leafDark, leafLight, 0.8);
            const Colour base = r == 0 ? mix(leafDark, leafLight, 0.5) : outer;
            addLeafCluster(s, centre, ring.size * rng.range(0.92, 1.08), base, rng);
        }
    }
    return s;
}

// One round fruit or blossom on each cluster of a crown ring, on its upper, outer side.
Surface crownDots(const Material& m, int ringIndex, Vec3 radii) {
    Surface s;
    s.material = m;
    const CrownRing& ring = crownRings[ringIndex];
    for (int k = 0; k < ring.count; ++k) {
        const double angle = 2 * pi<double> * (k + 0.5 * ringIndex) / ring.count;
        const Vec3 out{std::cos(angle), 0, std::sin(angle)};
        addEllipsoid(s, out * (ring.radius + ring.size * 0.55) + Vec3{0, ring.height + ring.size * 0.62, 0}, radii, 5, 8);
    }
    return s;
}

Surface trunkAndBranches(Random& rng) {
    Surface s;
    s.material = material("Bark", barkLight, 0.1);
    std::vector<Ring> trunk;
    const double levels[][2] = {{0, 1.5}, {3, 1.15}, {12, 1.0}, {35, 0.9}, {65, 0.8}, {trunkHeight, 0.65}};
    for (const auto& l : levels) {
        const double r = trunkRadius * l[1];
        trunk.push_back({{0.6 * std::sin(l[0] * 0.08), l[0], 0}, {r, 0, 0}, {0, 0, r}});
    }
    addLoft(s, trunk, 12, {0, 0, 0}, {0, trunkHeight + 2, 0});

    for (int i = 0; i < branchCount; ++i) {
        const double angle = 2 * pi<double> * (i + 0.3) / branchCount;
        const Vec3 out{std::cos(angle), 0, std::sin(angle)};
        const double startY = 62 + 5 * (i % 3);
        const double len = rng.range(30, 36);
        // Each branch curves upward; its cross-sections stay square to its direction.
        const Vec3 side = cross(out, Vec3{0, 1, 0});
        auto tangent = [&](double f) { return normalized(out + Vec3{0, 0.35 + 1.1 * f, 0}); };
        std::vector<Ring> rings;
        for (int j = 0; j <= 3; ++j) {
            const double f = j / 3.0;
            const Vec3 centre = out * (len * f) + Vec3{0, startY + len * (0.35 + 0.55 * f) * f, 0};
            const double r = 3.2 - 2.0 * f;
            rings.push_back({centre, normalized(cross(side, tangent(f))) * r, side * r});
        }
        addLoft(s, rings, 8, rings.front().centre - tangent(0), rings.back().centre + tangent(1));
    }
    for (const Vec3& p : s.positions) {
        // Bark furrows: darker stripes running up the wood.
        const double stripe = 0.5 + 0.5 * std::sin(std::atan2(p.z, p.x) * 7 + p.y * 0.05);
        s.colours.push_back(mix(barkDark, barkLight, stripe));
    }
    return s;
}

// The patch: a low mound with a wavy rim, then blades of grass leaning outward from the trunk.
void addMound(Surface& s, Random& rng) {
    const int rings = 7, sides = 48;
    const std::size_t first = s.positions.size();
    s.positions.push_back({0, 2, 0});
    s.colours.push_back(scaled(soil, 0.8));
    double wobble[sides];
    for (double& w : wobble) w = rng.range(0.93, 1.05);
    for (int i = 1; i <= rings; ++i)
        for (int k = 0; k < sides; ++k) {
            const double f = static_cast<double>(i) / rings;
            const double angle = 2 * pi<double> * k / sides;
            const double r = grassRadius * f * (1 + (wobble[k] - 1) * f);
            s.positions.push_back({r * std::cos(angle), 2 * (1 - f * f), r * std::sin(angle)});
            // Broad light and dark bands fanning out from the trunk, like a lawn mown in spokes.
            const double band = 0.5 + 0.5 * std::cos(lawnBands * angle);
            s.colours.push_back(mix(scaled(soil, 0.7), mix(soil, bladeTip, 0.3), band * rng.range(0.8, 1.0)));
        }
    const int centre = static_cast<int>(first);
    auto at = [&](int i, int k) { return centre + 1 + (i - 1) * sides + k % sides; };
    const Vec3 up{0, 1, 0};
    for (int k = 0; k < sides; ++k) addTriangle(s, centre, at(1, k), at(1, k + 1), up);
    for (int i = 1; i < rings; ++i)
        for (int k = 0; k < sides; ++k) {
            addTriangle(s, at(i, k), at(i, k + 1), at(i + 1, k + 1), up);
            addTriangle(s, at(i, k), at(i + 1, k + 1), at(i + 1, k), up);
        }
    computeSmoothNormals(s, first);
}

// Blades are seen from both sides, so each is written with both windings over the same corners; the
// corners' normals lean up so that both sides catch the light like the ground around them.
void addBlades(Surface& s, Random& rng) {
    for (int i = 0; i < bladeCount; ++i) {
        const double angle = rng.range(0, 2 * pi<double>);
        const double r = trunkRadius * 1.6 + (grassRadius - trunkRadius * 1.6) * std::sqrt(rng.uniform());
        const Vec3 out{std::cos(angle), 0, std::sin(angle)};
        const Vec3 side = cross(out, Vec3{0, 1, 0}) * rng.range(0.7, 1.1);
        const double height = rng.range(6, 12), lean = rng.range(0.3, 0.9);
        const Vec3 base = out * r + Vec3{0, 2 * (1 - (r / grassRadius) * (r / grassRadius)) - 0.3, 0};
        const Vec3 mid = base + out * (height * lean * 0.4) + Vec3{0, height * 0.55, 0};
        const Vec3 tip = base + out * (height * lean) + Vec3{0, height, 0};
        const Vec3 normal = normalized(Vec3{0, 1, 0} + out * 0.3);
        const int b = static_cast<int>(s.positions.size());
        const Vec3 corners[] = {base - side, base + side, mid - side * 0.6, mid + side * 0.6, tip};
        const double heights[] = {0, 0, 0.55, 0.55, 1};
        const Colour tint = mix(bladeTip, leafTip, rng.uniform() * 0.5);
        for (int c = 0; c < 5; ++c) {
            s.positions.push_back(corners[c]);
            s.normals.push_back(normal);
            s.colours.push_back(mix(bladeBase, tint, heights[c]));
        }
        const int tris[][3] = {{0, 1, 3}, {0, 3, 2}, {2, 3, 4}};
        for (const auto& t : tris) {
            s.triangles.push_back({b + t[0], b + t[1], b + t[2]});
            s.triangles.push_back({b + t[0], b + t[2], b + t[1]});
        }
    }
}

Surface grass(Random& rng) {
    Surface s;
    s.material = material("Grass", bladeBase, 0.1);
    addMound(s, rng);
    addBlades(s, rng);
    return s;
}

// A few pale flowers scattered in the outer grass, outside the crown's shadow.
Surface flowers(Random& rng) {
    Surface s;
    s.material = material("Flowers", petalWhite, 0.12);
    for (int i = 0; i < flowerCount; ++i) {
        const double angle = 2 * pi<double> * (i + rng.range(-0.3, 0.3)) / flowerCount;
        const double r = rng.range(62, 82);
        const double y = 2 * (1 - (r / grassRadius) * (r / grassRadius)) + 1.2;
        addEllipsoid(s, {r * std::cos(angle), y, r * std::sin(angle)}, {2.9, 1.2, 2.9}, 4, 7);
    }
    return s;
}

}  // namespace

void writeTree(const std::string& path) {
    Random rng(seed);
    XFrame scene;
    scene.name = "TreeScene";
    scene.surfaces.push_back(grass(rng));
    scene.surfaces.push_back(flowers(rng));
    scene.surfaces.push_back(trunkAndBranches(rng));
    scene.surfaces.push_back(crown(rng));
    scene.surfaces.push_back(crownDots(material("Fruit", fruitRed, 0.12), 1, {3.2, 3.0, 3.2}));
    scene.surfaces.push_back(crownDots(material("Blossom", blossomPink, 0.12), 0, {2.6, 1.6, 2.6}));
    writeXFile(path, scene, {}, normalLength);
}

}  // namespace model
