// The tree on its clod of turf, written as a static .X file: model units, trunk along +z, the base of
// the turf at z = 0. The show stands the model up with the drum panels' tilt (+z becomes up) and spins
// it about the view axis, so the tree turns like a wheel in the picture; the cameras see its +y side
// from below. It is drawn between the two drum panels: behind the large one, through its window, and
// in front of the small one, which stands in the plane through the model's origin; so the whole tree
// stands forward of that plane, around y = forward.
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/assetgen/model_xfile.h"
#include "tools/assetgen/numbers.h"

namespace model {
namespace {

using assetgen::pi;
using assetgen::Random;

// The parts are built upright in a frame with y up and the cameras' side toward -z, then turned so
// that y runs along +z (and -z along +y) and moved forward. Measures in model units.
const double forward = 50;        // the trunk's axis, in front of the small drum panel's plane
const double turfRadius = 34;
const double turfDepth = 6;       // soil from the clod's underside up to the grass at the rim
const double turfDome = 2.5;      // the grass rises this much more toward the trunk
const double trunkHeight = 78;
const double trunkRadius = 6.5;
const int bladeCount = 260;
const int flowerCount = 18;
const int branchCount = 6;

// Crown: leaf clusters over an ellipsoid shell around crownCentre, the front half fuller, plus large
// filler clusters inside so that no gap shows the sky through the crown.
const Vec3 crownCentre{0, 88, 0};
const Vec3 crownRadii{40, 27, 30};
const int shellClusters = 30;
const double clusterSize = 15;
const int fruitEvery = 3;         // every third cluster on the shell carries a fruit

// The node is drawn at scale 0.2 without renormalising (normals five times longer) under two lights
// about 25 times full strength at its place; at this length lit faces keep their colours.
const double normalLength = 0.004;

const uint64_t seed = 0x7d1e5a3c9b2f4e61ULL;

Colour mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Colour scaled(Colour c, double s) { return {c.r * s, c.g * s, c.b * s}; }

Material material(const char* name, Colour c, double glow) { return {name, c, scaled(c, glow)}; }

const Colour leafDark{0.08, 0.30, 0.08};
const Colour leafLight{0.30, 0.60, 0.12};
const Colour leafTip{0.60, 0.80, 0.24};
const Colour barkDark{0.24, 0.14, 0.07};
const Colour barkLight{0.48, 0.32, 0.18};
const Colour soilDark{0.12, 0.07, 0.03};
const Colour soilLight{0.30, 0.19, 0.09};
const Colour lawn{0.22, 0.46, 0.10};
const Colour bladeBase{0.14, 0.38, 0.08};
const Colour bladeTip{0.58, 0.80, 0.24};
const Colour fruitRed{0.88, 0.10, 0.06};
const Colour petalWhite{0.96, 0.92, 0.78};

// Height of the grass surface at a distance r from the trunk's axis.
double grassHeight(double r) { return turfDepth + turfDome * (1 - (r / turfRadius) * (r / turfRadius)); }

// A lumpy leaf cluster: an ellipsoid whose radius wanders at two scales, lighter toward its top and
// mottled vertex by vertex so that it reads as foliage rather than a smooth ball.
void addLeafCluster(Surface& s, Vec3 centre, double size, Colour base, Random& rng) {
    const std::size_t first = s.positions.size();
    addEllipsoid(s, centre, {size, size * 0.85, size}, 8, 12);
    const double a = rng.range(0, 2 * pi<double>), b = rng.range(0, 2 * pi<double>);
    for (std::size_t i = first; i < s.positions.size(); ++i) {
        const Vec3 d = s.positions[i] - centre;
        const Vec3 n = normalized(d);
        const double lumps = 0.13 * std::sin(5 * n.x + a) * std::sin(5 * n.z + b) + 0.06 * std::sin(9 * n.y + a + b);
        const double leaves = 0.05 * std::sin(17 * n.x + b) * std::sin(15 * n.z + a) * std::sin(13 * n.y);
        s.positions[i] = centre + d * (1 + lumps + leaves);
        const double light = 0.5 + 0.5 * n.y;
        Colour c = scaled(mix(scaled(base, 0.65), base, light), rng.range(0.82, 1.12));
        if (n.y > 0.3 && rng.uniform() < 0.35) c = mix(c, leafTip, 0.5 * (n.y - 0.1));
        s.colours.push_back(c);
    }
    computeSmoothNormals(s, first);
}

// Where the k-th of n clusters sits on the crown's shell: a spiral that covers it evenly, pushed
// toward the cameras' side (-z) where the crown is seen.
Vec3 shellPoint(int k, int n) {
    const double golden = pi<double> * (3 - std::sqrt(5.0));
    const double y = 1 - 2 * (k + 0.5) / n;
    const double ring = std::sqrt(1 - y * y);
    const double angle = golden * k;
    const double z = ring * std::sin(angle);
    return crownCentre + Vec3{crownRadii.x * ring * std::cos(angle), crownRadii.y * y,
                              crownRadii.z * (z < 0 ? z : 0.6 * z)};
}

Surface crown(Random& rng) {
    Surface s;
    s.material = material("Leaves", leafLight, 0.1);
    addLeafCluster(s, crownCentre + Vec3{0, -4, 4}, 30, leafDark, rng);
    addLeafCluster(s, crownCentre + Vec3{-18, 6, -6}, 22, mix(leafDark, leafLight, 0.4), rng);
    addLeafCluster(s, crownCentre + Vec3{18, 6, -6}, 22, mix(leafDark, leafLight, 0.4), rng);
    for (int k = 0; k < shellClusters; ++k) {
        const Vec3 p = shellPoint(k, shellClusters);
        // Brighter toward the top, where the light would fall; neighbours differ so the crown shows
        // its clumps while it turns.
        const double height = (p.y - (crownCentre.y - crownRadii.y)) / (2 * crownRadii.y);
        const Colour base = mix(leafDark, leafLight, 0.25 + 0.6 * height + (k % 2 ? 0.15 : 0));
        addLeafCluster(s, p, clusterSize * rng.range(0.85, 1.15), base, rng);
    }
    return s;
}

// Round red fruit on the outer side of every few shell clusters.
Surface fruit() {
    Surface s;
    s.material = material("Fruit", fruitRed, 0.15);
    for (int k = 0; k < shellClusters; k += fruitEvery) {
        const Vec3 p = shellPoint(k, shellClusters);
        const Vec3 out = normalized(p - crownCentre);
        addEllipsoid(s, p + out * (clusterSize * 0.8), {3.4, 3.6, 3.4}, 5, 8);
    }
    return s;
}

Surface trunkAndBranches(Random& rng) {
    Surface s;
    s.material = material("Bark", barkLight, 0.1);
    std::vector<Ring> trunk;
    // Height and radius factor: a flared foot, a gently tapering bole and a slight sway.
    const double levels[][2] = {{turfDepth - 1, 1.7}, {turfDepth + 3, 1.2}, {20, 1.0}, {40, 0.9}, {60, 0.78}, {trunkHeight, 0.6}};
    for (const auto& l : levels) {
        const double r = trunkRadius * l[1];
        trunk.push_back({{1.2 * std::sin(l[0] * 0.06), l[0], 0}, {r, 0, 0}, {0, 0, r}});
    }
    addLoft(s, trunk, 12, {0, turfDepth - 1, 0}, {0, trunkHeight + 2, 0});

    for (int i = 0; i < branchCount; ++i) {
        // Branches fan out sideways and toward the cameras, where they show between the clusters.
        const double angle = pi<double> * (0.1 + 0.8 * i / (branchCount - 1));
        const Vec3 out{std::cos(angle), 0, -0.5 * std::sin(angle)};
        const double startY = 44 + 6 * (i % 3);
        const double len = rng.range(26, 32);
        const Vec3 side = normalized(cross(out, Vec3{0, 1, 0}));
        auto tangent = [&](double f) { return normalized(out + Vec3{0, 0.6 + 0.9 * f, 0}); };
        std::vector<Ring> rings;
        for (int j = 0; j <= 3; ++j) {
            const double f = j / 3.0;
            const Vec3 centre = out * (len * f) + Vec3{0, startY + len * (0.6 + 0.45 * f) * f, 0};
            const double r = 3.4 - 2.0 * f;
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

// The clod under the grass: a band of soil around the rim and a rounded underside, seen from below
// while the tree stands up and from above while it hangs upside down.
Surface soil(const double (&wobble)[48]) {
    const int sides = 48;
    Surface s;
    s.material = material("Soil", soilLight, 0.05);
    // Rings from the grass rim down to the underside: radius factor and height.
    const double rings[][2] = {{1.0, turfDepth}, {0.98, turfDepth * 0.55}, {0.9, turfDepth * 0.18}, {0.7, 0}, {0.35, 0}};
    for (const auto& ring : rings)
        for (int k = 0; k < sides; ++k) {
            const double angle = 2 * pi<double> * k / sides;
            const double r = turfRadius * ring[0] * wobble[k];
            // The top ring follows the grass's rim exactly.
            const double y = ring[0] == 1.0 ? grassHeight(r) : ring[1];
            s.positions.push_back({r * std::cos(angle), y, r * std::sin(angle)});
            // Layers of earth: darker toward the underside, with lighter streaks.
            const double streak = 0.5 + 0.5 * std::sin(angle * 11 + ring[1]);
            s.colours.push_back(mix(soilDark, soilLight, (ring[1] / turfDepth) * 0.7 + 0.3 * streak));
        }
    const int pole = static_cast<int>(s.positions.size());
    s.positions.push_back({0, 0, 0});
    s.colours.push_back(soilDark);
    const int count = static_cast<int>(sizeof rings / sizeof rings[0]);
    auto at = [&](int i, int k) { return i * sides + k % sides; };
    for (int i = 0; i + 1 < count; ++i)
        for (int k = 0; k < sides; ++k) {
            const Vec3 out = s.positions[at(i, k)] - Vec3{0, turfDepth, 0};
            addTriangle(s, at(i, k), at(i, k + 1), at(i + 1, k + 1), out);
            addTriangle(s, at(i, k), at(i + 1, k + 1), at(i + 1, k), out);
        }
    for (int k = 0; k < sides; ++k) addTriangle(s, pole, at(count - 1, k), at(count - 1, k + 1), {0, -1, 0});
    computeSmoothNormals(s, 0);
    return s;
}

// The grass on top: a low dome banded in light and dark greens, meeting the soil at its rim.
void addLawn(Surface& s, const double (&wobble)[48], Random& rng) {
    const int rings = 6, sides = 48;
    const std::size_t first = s.positions.size();
    s.positions.push_back({0, grassHeight(0), 0});
    s.colours.push_back(scaled(lawn, 0.7));
    for (int i = 1; i <= rings; ++i)
        for (int k = 0; k < sides; ++k) {
            const double f = static_cast<double>(i) / rings;
            const double angle = 2 * pi<double> * k / sides;
            const double r = turfRadius * f * (1 + (wobble[k] - 1) * f);
            s.positions.push_back({r * std::cos(angle), grassHeight(r), r * std::sin(angle)});
            const double band = 0.5 + 0.5 * std::cos(8 * angle);
            s.colours.push_back(mix(scaled(lawn, 0.75), mix(lawn, bladeTip, 0.35), band * rng.range(0.8, 1.0)));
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
// corners' normals lean up so that both sides catch the light like the lawn around them. Blades near
// the rim lean out over it, a fringe that shows against the soil from below.
void addBlades(Surface& s, Random& rng) {
    for (int i = 0; i < bladeCount; ++i) {
        const double angle = rng.range(0, 2 * pi<double>);
        // Crowded toward the rim, where they show around the clod from below.
        const double r = trunkRadius * 1.8 + (turfRadius - trunkRadius * 1.8) * std::pow(rng.uniform(), 0.4);
        const Vec3 out{std::cos(angle), 0, std::sin(angle)};
        const Vec3 side = normalized(cross(out, Vec3{0, 1, 0})) * rng.range(0.8, 1.2);
        const double height = rng.range(8, 14);
        const double lean = rng.range(0.3, 0.7) + 0.6 * (r / turfRadius) * (r / turfRadius);
        const Vec3 base = out * r + Vec3{0, grassHeight(r) - 0.3, 0};
        const Vec3 mid = base + out * (height * lean * 0.4) + Vec3{0, height * 0.55, 0};
        const Vec3 tip = base + out * (height * lean) + Vec3{0, height * (1.1 - 0.4 * lean), 0};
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

Surface grass(const double (&wobble)[48], Random& rng) {
    Surface s;
    // A green glow of its own: from below the lights reach only the undersides of the blades, and
    // the fringe round the clod must still read as grass.
    s.material = {"Grass", bladeBase, scaled(bladeTip, 0.3)};
    addLawn(s, wobble, rng);
    addBlades(s, rng);
    return s;
}

// A few pale flowers in the outer grass, beyond the trunk's foot.
Surface flowers(Random& rng) {
    Surface s;
    s.material = material("Flowers", petalWhite, 0.12);
    for (int i = 0; i < flowerCount; ++i) {
        const double angle = 2 * pi<double> * (i + rng.range(-0.3, 0.3)) / flowerCount;
        const double r = rng.range(14, 28);
        addEllipsoid(s, {r * std::cos(angle), grassHeight(r) + 1.4, r * std::sin(angle)}, {2.6, 1.2, 2.6}, 4, 7);
    }
    return s;
}

// Turns a part built with y up so that y runs along +z, and moves it forward (+y) to the trunk's axis.
void standOnZ(Surface& s) {
    const Mat3 turn = rotX(pi<double> / 2);
    for (Vec3& p : s.positions) p = turn * p + Vec3{0, forward, 0};
    for (Vec3& n : s.normals) n = turn * n;
}

XFrame part(const char* name, std::vector<Surface> surfaces) {
    for (Surface& s : surfaces) standOnZ(s);
    XFrame f;
    f.name = name;
    f.surfaces = std::move(surfaces);
    return f;
}

}  // namespace

// Three named frames, turf, trunk and crown, under one unmoved root.
void writeTree(const std::string& path) {
    Random rng(seed);
    double wobble[48];
    for (double& w : wobble) w = rng.range(0.94, 1.05);
    XFrame scene;
    scene.name = "TreeScene";
    scene.children.push_back(part("Turf", {soil(wobble), grass(wobble, rng), flowers(rng)}));
    scene.children.push_back(part("Trunk", {trunkAndBranches(rng)}));
    scene.children.push_back(part("Crown", {crown(rng), fruit()}));
    writeXFile(path, scene, {}, normalLength);
}

}  // namespace model
