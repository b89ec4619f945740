// Vector maths, lofted surfaces and the DirectX .X text writer shared by the hero and the tree.
#include "tools/assetgen/model_xfile.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "tools/assetgen/numbers.h"

namespace model {

using assetgen::pi;

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(Vec3 a) { return std::sqrt(dot(a, a)); }
// A zero-length vector has no direction, so +y comes back and nothing is divided by zero.
// computeSmoothNormals relies on this for vertices whose face normals sum to zero.
Vec3 normalized(Vec3 a) {
    const double l = length(a);
    return l > 0 ? a * (1 / l) : Vec3{0, 1, 0};
}

// The right-hand factor acts first: (a * b) * v equals a * (b * v).
Mat3 operator*(const Mat3& a, const Mat3& b) {
    Mat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return r;
}

Vec3 operator*(const Mat3& a, Vec3 v) {
    return {a.m[0][0] * v.x + a.m[0][1] * v.y + a.m[0][2] * v.z, a.m[1][0] * v.x + a.m[1][1] * v.y + a.m[1][2] * v.z,
            a.m[2][0] * v.x + a.m[2][1] * v.y + a.m[2][2] * v.z};
}

// Mat3 starts as the identity, so only the four entries that mix y and z are set. A quarter turn
// takes +y to +z and +z to -y.
Mat3 rotX(double a) {
    Mat3 r;
    r.m[1][1] = std::cos(a), r.m[1][2] = -std::sin(a);
    r.m[2][1] = std::sin(a), r.m[2][2] = std::cos(a);
    return r;
}

// The minus sign sits in the bottom row here, unlike in rotX and rotZ, so that a positive quarter
// turn takes +z to +x.
Mat3 rotY(double a) {
    Mat3 r;
    r.m[0][0] = std::cos(a), r.m[0][2] = std::sin(a);
    r.m[2][0] = -std::sin(a), r.m[2][2] = std::cos(a);
    return r;
}

Mat3 rotZ(double a) {
    Mat3 r;
    r.m[0][0] = std::cos(a), r.m[0][1] = -std::sin(a);
    r.m[1][0] = std::sin(a), r.m[1][1] = std::cos(a);
    return r;
}

// Only the sign of the dot product counts, so `outward` may have any length and need only be
// roughly right. With corners (0,0,0), (1,0,0), (0,1,0) the cross product is (0,0,1); an outward
// of (0,0,-1) gives -1, so b and c are swapped.
void addTriangle(Surface& s, int a, int b, int c, Vec3 outward) {
    const Vec3 n = cross(s.positions[b] - s.positions[a], s.positions[c] - s.positions[a]);
    // The engine takes the side from which the corners run this way round as the front.
    if (dot(n, outward) >= 0)
        s.triangles.push_back({a, b, c});
    else
        s.triangles.push_back({a, c, b});
}

// Vertices before firstVertex keep their normals, which lets several parts share one surface.
// Callers that move vertices after lofting, as addLeafCluster does, must call this again.
void computeSmoothNormals(Surface& s, std::size_t firstVertex) {
    s.normals.resize(s.positions.size());
    for (std::size_t i = firstVertex; i < s.positions.size(); ++i) s.normals[i] = {0, 0, 0};
    for (const auto& t : s.triangles) {
        // Only the first corner is tested, so a triangle must lie wholly before or wholly after
        // firstVertex.
        if (static_cast<std::size_t>(t[0]) < firstVertex) continue;
        // The cross product is left unnormalised: its length is twice the triangle's area, so
        // larger faces pull the shared normal harder.
        const Vec3 n = cross(s.positions[t[1]] - s.positions[t[0]], s.positions[t[2]] - s.positions[t[0]]);
        for (int k : t) s.normals[k] = s.normals[k] + n;
    }
    for (std::size_t i = firstVertex; i < s.positions.size(); ++i) s.normals[i] = normalized(s.normals[i]);
}

namespace {

// std::pow gives NaN for a negative base with a fractional exponent, so the magnitude is raised
// and the sign put back: -0.25 with exponent 0.5 gives -0.5.
double signedPower(double value, double exponent) {
    return std::copysign(std::pow(std::fabs(value), exponent), value);
}

// The points on the u and v axes stay put whatever the squareness, while those between move. At 45
// degrees, squareness 0.5 turns 0.707 into 0.841 on both axes, pushing the corner outward.
Vec3 ringPoint(const Ring& r, double angle) {
    return r.centre + r.u * signedPower(std::cos(angle), r.squareness) + r.v * signedPower(std::sin(angle), r.squareness);
}

}  // namespace

// Needs at least two rings, because the caps read the neighbour of each end ring. Vertices are
// appended ring by ring, then the start pole, then the end pole: 6 rings of 12 sides give 74. No
// colours are added; a caller that wants them must supply one per vertex in this order.
void addLoft(Surface& s, const std::vector<Ring>& rings, int sides, Vec3 startPole, Vec3 endPole) {
    const std::size_t first = s.positions.size();
    const int base = static_cast<int>(first);
    const double step = 2 * pi<double> / sides;
    for (const Ring& r : rings)
        for (int k = 0; k < sides; ++k) s.positions.push_back(ringPoint(r, k * step));
    const int startIndex = static_cast<int>(s.positions.size());
    s.positions.push_back(startPole);
    s.positions.push_back(endPole);

    const int count = static_cast<int>(rings.size());
    for (int i = 0; i + 1 < count; ++i) {
        // Outward is measured from the middle of this segment's own axis, so a bent or leaning
        // tube still gets its faces the right way round.
        const Vec3 axisMid = (rings[i].centre + rings[i + 1].centre) * 0.5;
        for (int k = 0; k < sides; ++k) {
            // a and b are neighbours on ring i, and c and d lie above them on ring i + 1. The
            // modulo joins the last side to the first; without it, b would run into the next ring.
            const int a = base + i * sides + k, b = base + i * sides + (k + 1) % sides;
            const int c = a + sides, d = b + sides;
            // Both triangles share the diagonal from a to d, so its midpoint serves as the outward
            // direction for the pair.
            const Vec3 out = (s.positions[a] + s.positions[d]) * 0.5 - axisMid;
            addTriangle(s, a, b, d, out);
            addTriangle(s, a, d, c, out);
        }
    }
    // Each cap faces away from the adjacent ring. The two centres at an end must differ, or the
    // direction is zero and addTriangle merely keeps the corner order.
    const Vec3 startOut = rings[0].centre - rings[1].centre;
    const Vec3 endOut = rings[count - 1].centre - rings[count - 2].centre;
    for (int k = 0; k < sides; ++k) {
        const int k1 = (k + 1) % sides;
        addTriangle(s, startIndex, base + k, base + k1, startOut);
        addTriangle(s, startIndex + 1, base + (count - 1) * sides + k, base + (count - 1) * sides + k1, endOut);
    }
    computeSmoothNormals(s, first);
}

// Rings run from the bottom up and leave out both poles, which addLoft adds as single points. With
// 8 rows there are 7 rings, the first at latitude -67.5 degrees; rows must be at least 3 to give
// addLoft its two rings.
void addEllipsoid(Surface& s, Vec3 centre, Vec3 radii, int rows, int sides) {
    std::vector<Ring> rings;
    for (int i = 1; i < rows; ++i) {
        const double lat = -pi<double> / 2 + pi<double> * i / rows;
        rings.push_back({centre + Vec3{0, radii.y * std::sin(lat), 0}, Vec3{radii.x * std::cos(lat), 0, 0},
                         Vec3{0, 0, radii.z * std::cos(lat)}});
    }
    addLoft(s, rings, sides, centre - Vec3{0, radii.y, 0}, centre + Vec3{0, radii.y, 0});
}

namespace {

// Numbers are written with fixed decimals so that every run writes the same bytes.
std::string num(double v, int decimals = 4) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    std::string text = buffer;
    // A tiny negative value rounds to "-0.0000"; text made only of '-', '0' and '.' loses its
    // minus sign, while "-0.0500" keeps it.
    if (text.find_first_not_of("-0.") == std::string::npos && text[0] == '-') text.erase(0, 1);
    return text;
}

std::string indent(int depth) { return std::string(2 * depth, ' '); }

// Frames rest unturned: identity rotation rows, then the offset from the parent frame.
void writeOffsetMatrix(std::string& out, Vec3 t, int depth) {
    // The offset fills the fourth row, as the format's row-vector matrices expect.
    out += indent(depth) + "FrameTransformMatrix {\n" + indent(depth + 1) +
           "1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,"
           "0.000000,0.000000,1.000000,0.000000," +
           num(t.x) + "," + num(t.y) + "," + num(t.z) + ",1.000000;;\n" + indent(depth) + "}\n";
}

void writeColour(std::string& out, Colour c) { out += num(c.r) + ";" + num(c.g) + ";" + num(c.b) + ";"; }

// Normals must match positions one for one, since the same corner indices are used for both. In
// each list ";," separates entries and ";;" ends the last.
void writeMesh(std::string& out, const Surface& s, const std::string& name, int depth, double normalLength) {
    const std::string in = indent(depth + 1);
    out += indent(depth) + "Mesh " + name + " {\n" + in + std::to_string(s.positions.size()) + ";\n";
    for (std::size_t i = 0; i < s.positions.size(); ++i) {
        const Vec3& p = s.positions[i];
        out += in + num(p.x) + ";" + num(p.y) + ";" + num(p.z) + (i + 1 < s.positions.size() ? ";,\n" : ";;\n");
    }
    // The face list is built once and written twice, first for the mesh and again inside
    // MeshNormals, where the indices pick normals.
    std::string faces = in + std::to_string(s.triangles.size()) + ";\n";
    for (std::size_t i = 0; i < s.triangles.size(); ++i) {
        const auto& t = s.triangles[i];
        faces += in + "3;" + std::to_string(t[0]) + "," + std::to_string(t[1]) + "," + std::to_string(t[2]) +
                 (i + 1 < s.triangles.size() ? ";,\n" : ";;\n");
    }
    out += faces;

    out += in + "MeshNormals {\n" + in + std::to_string(s.normals.size()) + ";\n";
    for (std::size_t i = 0; i < s.normals.size(); ++i) {
        // Seven decimals are needed because the normals can be very short: at length 0.004, four
        // decimals would leave only 40 steps from zero to full length.
        const Vec3 n = s.normals[i] * normalLength;
        out += in + num(n.x, 7) + ";" + num(n.y, 7) + ";" + num(n.z, 7) + (i + 1 < s.normals.size() ? ";,\n" : ";;\n");
    }
    out += faces + in + "}\n";

    // A surface without colours, such as the fruit, skips the block and shows its material's
    // diffuse colour.
    if (!s.colours.empty()) {
        out += in + "MeshVertexColors {\n" + in + std::to_string(s.colours.size()) + ";\n";
        for (std::size_t i = 0; i < s.colours.size(); ++i) {
            out += in + std::to_string(i) + ";";
            writeColour(out, s.colours[i]);
            out += std::string("1.0000;;") + (i + 1 < s.colours.size() ? ",\n" : ";\n");
        }
        out += in + "}\n";
    }

    // One material for every face: the compact "1 face index" form that applies to all faces. No
    // specular highlight (power 0): under the show's overbright lights it would burn to white.
    out += in + "MeshMaterialList {\n" + in + "1;\n" + in + "1;\n" + in + "0;;\n";
    // The values follow the format's fixed order: diffuse with alpha, power, specular, emissive.
    out += in + "Material " + s.material.name + " {\n" + in + "  ";
    writeColour(out, s.material.diffuse);
    out += "1.0000;;\n" + in + "  0.0000;\n" + in + "  0.0000;0.0000;0.0000;;\n" + in + "  ";
    writeColour(out, s.material.emissive);
    out += ";\n" + in + "}\n" + in + "}\n" + indent(depth) + "}\n";
}

// The mesh name joins frame and material names, as in "TurfSoil", so materials within one frame
// need different names to keep mesh names distinct. Children are nested inside the braces, which
// makes their offsets relative to this frame.
void writeFrame(std::string& out, const XFrame& f, int depth, double normalLength) {
    out += indent(depth) + "Frame " + f.name + " {\n";
    writeOffsetMatrix(out, f.offset, depth + 1);
    for (std::size_t i = 0; i < f.surfaces.size(); ++i)
        writeMesh(out, f.surfaces[i], f.name + f.surfaces[i].material.name, depth + 1, normalLength);
    for (const XFrame& child : f.children) writeFrame(out, child, depth + 1, normalLength);
    out += indent(depth) + "}\n";
}

// The engine turns by the inverse of the quaternion it reads, so the inverse rotation is written.
void writeInverseQuaternion(std::string& out, const Mat3& r) {
    const double (&m)[3][3] = r.m;
    double w, x, y, z;
    const double trace = m[0][0] + m[1][1] + m[2][2];
    // Each branch divides by four times a component known to be large enough, which avoids
    // dividing by almost zero. A quarter turn about x has trace 1, so s is 2.828 and w and x are
    // both 0.7071. A half turn about x has trace -1 and w = 0, so the next branch takes s = 4 and
    // x = 1.
    if (trace > 0) {
        const double s = std::sqrt(trace + 1) * 2;
        w = s / 4, x = (m[2][1] - m[1][2]) / s, y = (m[0][2] - m[2][0]) / s, z = (m[1][0] - m[0][1]) / s;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const double s = std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]) * 2;
        w = (m[2][1] - m[1][2]) / s, x = s / 4, y = (m[0][1] + m[1][0]) / s, z = (m[0][2] + m[2][0]) / s;
    } else if (m[1][1] > m[2][2]) {
        const double s = std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]) * 2;
        w = (m[0][2] - m[2][0]) / s, x = (m[0][1] + m[1][0]) / s, y = s / 4, z = (m[1][2] + m[2][1]) / s;
    } else {
        const double s = std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]) * 2;
        w = (m[1][0] - m[0][1]) / s, x = (m[0][2] + m[2][0]) / s, y = (m[1][2] + m[2][1]) / s, z = s / 4;
    }
    // A quaternion and its negative are the same turn; this settles on the one with w not
    // negative.
    if (w < 0) w = -w, x = -x, y = -y, z = -z;
    // Negating x, y and z inverts a unit quaternion, so the matrix must be a pure rotation. The
    // leading 4 is the number of values in the key.
    out += "4;" + num(w, 6) + "," + num(-x, 6) + "," + num(-y, 6) + "," + num(-z, 6) + ";;";
}

// The key count comes from the rotations, so there must be at least as many offsets. The frame
// name has to match one written by writeFrame, and the key's index doubles as its time.
void writeTrack(std::string& out, const XTrack& t) {
    const std::size_t keys = t.rotations.size();
    out += "  Animation {\n    { " + t.frame + " }\n";
    // Rotation keys (type 0), then position keys (type 2) holding the joint's offset from its parent.
    out += "    AnimationKey {\n      0;\n      " + std::to_string(keys) + ";\n";
    for (std::size_t k = 0; k < keys; ++k) {
        out += "      " + std::to_string(k) + ";";
        writeInverseQuaternion(out, t.rotations[k]);
        out += k + 1 < keys ? ",\n" : ";\n";
    }
    out += "    }\n    AnimationKey {\n      2;\n      " + std::to_string(keys) + ";\n";
    for (std::size_t k = 0; k < keys; ++k) {
        const Vec3& o = t.offsets[k];
        out += "      " + std::to_string(k) + ";3;" + num(o.x) + "," + num(o.y) + "," + num(o.z) + ";;" +
               (k + 1 < keys ? ",\n" : ";\n");
    }
    out += "    }\n  }\n";
}

}  // namespace

void writeXFile(const std::string& path, const XFrame& root, const std::vector<XTrack>& tracks,
                double normalLength) {
    // The whole text is built in memory first, so the file is opened only once the content is
    // complete.
    std::string out = "xof 0303txt 0032\n\n";
    writeFrame(out, root, 0, normalLength);
    if (!tracks.empty()) {
        out += "\nAnimationSet Walk {\n";
        for (const XTrack& t : tracks) writeTrack(out, t);
        out += "}\n";
    }
    // Binary mode stops Windows from turning "\n" into "\r\n", which would change the bytes.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // fclose comes first in the test so that the file is closed even after a short write. It also
    // flushes buffered data, so a full disk may only show up here.
    if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

}  // namespace model
