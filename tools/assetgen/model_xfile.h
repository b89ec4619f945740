// Small vector maths, lofted surfaces and the DirectX .X text writer that the hero and the tree share.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace model {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};
Vec3 operator+(Vec3 a, Vec3 b);
Vec3 operator-(Vec3 a, Vec3 b);
Vec3 operator*(Vec3 a, double s);
double dot(Vec3 a, Vec3 b);
Vec3 cross(Vec3 a, Vec3 b);
double length(Vec3 a);
Vec3 normalized(Vec3 a);

// Rotation matrix acting on column vectors (v' = M v), right-handed angles in radians.
struct Mat3 {
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};
Mat3 operator*(const Mat3& a, const Mat3& b);
Vec3 operator*(const Mat3& a, Vec3 v);
Mat3 rotX(double angle);
Mat3 rotY(double angle);
Mat3 rotZ(double angle);

struct Colour {
    double r = 1, g = 1, b = 1;
};

struct Material {
    std::string name;
    Colour diffuse;
    Colour emissive{0, 0, 0};
};

// One .X Mesh object with a single material; vertex colours, when present, override its diffuse colour.
struct Surface {
    Material material;
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Colour> colours;
    std::vector<std::array<int, 3>> triangles;
};

// A cross-section of a lofted surface: the point at angle a is centre + u cos a + v sin a,
// with the cosine and sine raised to `squareness` (below 1 gives a rounded box).
struct Ring {
    Vec3 centre;
    Vec3 u;
    Vec3 v;
    double squareness = 1;
};

// Lofts `sides` points per ring into a closed tube; each end is closed by a fan to its pole.
void addLoft(Surface& s, const std::vector<Ring>& rings, int sides, Vec3 startPole, Vec3 endPole);
// An ellipsoid about `centre` with the given radii along x, y and z.
void addEllipsoid(Surface& s, Vec3 centre, Vec3 radii, int rows, int sides);
// Appends a triangle wound so that its front faces `outward`.
void addTriangle(Surface& s, int a, int b, int c, Vec3 outward);
// Smooth vertex normals: the sum of the adjacent face normals, for surfaces without explicit normals.
void computeSmoothNormals(Surface& s, std::size_t firstVertex);

struct XFrame {
    std::string name;
    Vec3 offset;
    std::vector<Surface> surfaces;
    std::vector<XFrame> children;
};

// One pose key per frame number, from frame 0 up, for the named frame.
struct XTrack {
    std::string frame;
    std::vector<Mat3> rotations;
    std::vector<Vec3> offsets;
};

// Writes a text .X file ("xof 0303txt 0032"). Normals are written at `normalLength`: the show draws its
// models scaled down without renormalising normals, under lights many times full strength, so the stored
// length sets how strongly a surface answers the lights.
void writeXFile(const std::string& path, const XFrame& root, const std::vector<XTrack>& tracks,
                double normalLength);

}  // namespace model
