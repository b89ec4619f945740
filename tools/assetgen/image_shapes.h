// Signed distances (in pixels, negative inside) of the simple shapes the emblems and road markings
// are painted from; feeding them to coverage() gives anti-aliased edges.
#pragma once

#include <algorithm>
#include <cmath>

#include "tools/assetgen/numbers.h"

namespace image {

struct Vec2 {
    float x = 0, y = 0;
};

inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
inline float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline float length(Vec2 a) { return std::sqrt(dot(a, a)); }

inline float sdCircle(Vec2 p, Vec2 centre, float radius) { return length(p - centre) - radius; }

// A band between two radii around the origin.
inline float sdRing(float r, float inner, float outer) { return std::max(inner - r, r - outer); }

// A stroke of half-width `halfWidth` from a to b with round caps.
inline float sdSegment(Vec2 p, Vec2 a, Vec2 b, float halfWidth) {
    const Vec2 pa = p - a, ba = b - a;
    const float h = std::clamp(dot(pa, ba) / dot(ba, ba), 0.0f, 1.0f);
    return length(pa - ba * h) - halfWidth;
}

// Axis-aligned box centred on `centre` with half extents `half`.
inline float sdBox(Vec2 p, Vec2 centre, Vec2 half) {
    const float dx = std::fabs(p.x - centre.x) - half.x, dy = std::fabs(p.y - centre.y) - half.y;
    const float outside = std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f));
    return outside + std::min(std::max(dx, dy), 0.0f);
}

// A pointed leaf (the lens between two circles) lying along +x from `base` with the given length and
// widest half-width; approximated well enough for anti-aliasing near its edge.
inline float sdLeaf(Vec2 p, Vec2 base, float length, float halfWidth) {
    const float half = length * 0.5f;
    const float radius = (half * half + halfWidth * halfWidth) / (2 * halfWidth);
    const Vec2 q{std::fabs(p.x - base.x - half), std::fabs(p.y - base.y)};
    return sdCircle(q, {0, halfWidth - radius}, radius);
}

// Expresses point p (relative to the centre) in the frame of its sector when the plane is cut into
// `count` equal wedges, the first centred on angle `offset`: x points outward along the wedge's middle.
inline Vec2 sectorFrame(Vec2 p, int count, float offset) {
    const float wedge = 2 * assetgen::pi<float> / count;
    float a = std::atan2(p.y, p.x) - offset;
    a -= wedge * std::floor(a / wedge + 0.5f);
    const float r = length(p);
    return {r * std::cos(a), r * std::sin(a)};
}

}  // namespace image
