// The hero "Brindo": a jointed figure of rigid parts with a looping walk cycle, written as a .X file.
// Model units, y up, soles on y = 0, facing -x (the show's quarter turn about y makes that +z).
#include <cmath>
#include <string>

#include "tools/assetgen/model_xfile.h"
#include "tools/assetgen/numbers.h"

namespace model {
namespace {

using assetgen::pi;

// Walk timing: frames 0 to 20 are one cycle of two steps, 0.8 s at the engine's 25 frames a second.
const int cycleFrames = 20;
// The ground moves 100 model units a second under the hero, 80 per cycle: each foot stays planted
// for half the cycle while the ground carries it one step (40 units) backward.
const double stepLength = 40;
const double stanceShare = 0.5;

// Body measures, model units.
const double ankleHeight = 5.5;  // sole to ankle joint
const double soleHalfHeight = 0.8;
const double shinLength = 24;
const double thighLength = 24.5;
const double hipHalfWidth = 6.5;      // hip joints either side of the pelvis centre
const double waistHeight = 4;         // pelvis centre to the chest joint
const double neckHeight = 25.5;       // chest joint to the head joint
const double shoulderHeight = 22;     // chest joint to the shoulder joints
const double shoulderHalfWidth = 15.5;
const double upperArmLength = 15.5;

// Walk shape.
const double pelvisMidHeight = 49.9;  // keeps the legs slightly bent at the longest reach
const double pelvisBob = 1.0;         // up and down twice a cycle, highest over the planted foot
const double footLift = 8;            // swing foot clearance at mid-swing
const double footPitch = 0.2;         // radians: toe down after lifting, toe up before landing
const double armSwing = 0.38;         // radians either way, against the legs
const double armSpread = 0.12;        // radians: arms hang clear of the body
const double elbowBendMin = 0.25, elbowBendMax = 0.75;  // radians, most when the arm swings forward
const double chestTwist = 0.07;       // radians, shoulders turning with the arms
const double chestLean = 0.05;        // radians forward

// Normals are stored at this length. The node is drawn at scale 0.1 without renormalising, which
// lengthens normals tenfold, and its two lights reach it 25 to 30 times full strength; at this
// length a face turned squarely to the lights shows its material colour at about full value
// instead of clamping every lit colour to white.
const double normalLength = 0.0025;

// Colours stay below full value. Every material shares one dim neutral emissive part, so that sides
// turned away from the lights show the figure's form instead of pure black. It carries no clothes
// colour: the show recolours the vertices from white to red, which only the lit sides can show, and
// a shaded side in the old colours would contradict the red hero.
const Colour shadeGlow{0.07, 0.06, 0.06};
Material material(const char* name, Colour c) { return {name, c, shadeGlow}; }
const Material skin = material("Skin", {0.88, 0.63, 0.48});
const Material hair = material("Hair", {0.36, 0.17, 0.07});
const Material shirt = material("Shirt", {0.94, 0.56, 0.10});
const Material trousers = material("Trousers", {0.18, 0.30, 0.58});
const Material shoes = material("Shoes", {0.34, 0.15, 0.10});
const Material belt = material("Belt", {0.14, 0.09, 0.06});
const Material sole = material("Sole", {0.86, 0.82, 0.72});
const Material eyes = material("Eyes", {0.07, 0.05, 0.05});

const int limbSides = 10;

Surface surface(const Material& m) {
    Surface s;
    s.material = m;
    return s;
}

// Elliptic cross-section at height y: rx across the front-back axis, rz across the sides.
Ring across(double y, double rx, double rz) { return {{0, y, 0}, {rx, 0, 0}, {0, 0, rz}}; }

// A vertical part lofted through rings given top to bottom, capped by slightly domed ends.
void addVertical(Surface& s, const std::vector<Ring>& rings, int sides, double dome) {
    addLoft(s, rings, sides, rings.front().centre + Vec3{0, dome, 0}, rings.back().centre - Vec3{0, dome, 0});
}

XFrame frame(const std::string& name, Vec3 offset) {
    XFrame f;
    f.name = name;
    f.offset = offset;
    return f;
}

XFrame pelvisFrame() {
    XFrame f = frame("Pelvis", {0, ankleHeight + shinLength + thighLength, 0});
    Surface hips = surface(trousers);
    addVertical(hips, {across(4.5, 7.3, 11.2), across(1, 7.6, 11.6), across(-3, 7.4, 11.4), across(-6.5, 6.2, 8.5)}, 14,
                0.6);
    Surface strap = surface(belt);
    addVertical(strap, {across(5.6, 7.5, 11.4), across(5.3, 7.8, 11.7), across(3.3, 7.8, 11.7), across(3.0, 7.5, 11.4)},
                14, 0);
    addEllipsoid(strap, {-7.9, 4.3, 0}, {0.8, 1.6, 2.0}, 4, 6);
    f.surfaces = {hips, strap};
    return f;
}

XFrame chestFrame() {
    XFrame f = frame("Chest", {0, waistHeight, 0});
    Surface torso = surface(shirt);
    addVertical(torso,
                {across(25.5, 4.6, 9.0), across(24, 7.2, 13.6), across(20, 8.6, 14.2), across(13, 8.3, 12.6),
                 across(6, 7.5, 11.6), across(0, 7.4, 11.3)},
                14, 0.8);
    f.surfaces = {torso};
    return f;
}

// Hair: a shell over the head, reaching the nape at the back and only the forehead at the front.
void addHair(Surface& s, Vec3 centre, Vec3 radii) {
    const int rows = 7, sides = 16;
    const std::size_t first = s.positions.size();
    const int pole = static_cast<int>(first);
    s.positions.push_back(centre + Vec3{0, radii.y, 0});
    for (int i = 1; i <= rows; ++i)
        for (int k = 0; k < sides; ++k) {
            const double phi = 2 * pi<double> * k / sides;  // 0 at the back of the head (+x)
            const double reach = (90 + 26 * std::cos(phi)) * pi<double> / 180;
            const double theta = reach * i / rows;
            s.positions.push_back(centre + Vec3{radii.x * std::sin(theta) * std::cos(phi), radii.y * std::cos(theta),
                                                radii.z * std::sin(theta) * std::sin(phi)});
        }
    auto at = [&](int i, int k) { return pole + 1 + (i - 1) * sides + (k % sides); };
    auto out = [&](int v) { return s.positions[v] - centre; };
    for (int k = 0; k < sides; ++k) addTriangle(s, pole, at(1, k), at(1, k + 1), out(at(1, k)));
    for (int i = 1; i < rows; ++i)
        for (int k = 0; k < sides; ++k) {
            addTriangle(s, at(i, k), at(i, k + 1), at(i + 1, k + 1), out(at(i, k)));
            addTriangle(s, at(i, k), at(i + 1, k + 1), at(i + 1, k), out(at(i, k)));
        }
    computeSmoothNormals(s, first);
    // A swept-up fringe over the forehead.
    addEllipsoid(s, centre + Vec3{-3.2, radii.y - 0.9, 1.2}, {4.6, 1.9, 5.2}, 5, 10);
}

XFrame headFrame() {
    XFrame f = frame("Head", {0, neckHeight, 0});
    const Vec3 centre{-0.3, 11, 0}, radii{7.2, 8.2, 6.6};
    Surface face = surface(skin);
    addVertical(face, {across(5, 3.3, 3.3), across(-1.5, 3.6, 3.6)}, limbSides, 0);  // neck
    addEllipsoid(face, centre, radii, 10, 14);
    addEllipsoid(face, {-7.4, 9.6, 0}, {1.3, 1.7, 1.1}, 4, 6);       // nose
    addEllipsoid(face, {0.2, 10.6, 6.5}, {1.5, 2.1, 0.9}, 4, 6);     // ears
    addEllipsoid(face, {0.2, 10.6, -6.5}, {1.5, 2.1, 0.9}, 4, 6);
    Surface features = surface(eyes);
    addEllipsoid(features, {-6.4, 12.2, 2.5}, {0.9, 1.3, 0.9}, 4, 6);
    addEllipsoid(features, {-6.4, 12.2, -2.5}, {0.9, 1.3, 0.9}, 4, 6);
    addEllipsoid(features, {-6.5, 6.6, 0}, {0.6, 0.45, 2.0}, 3, 6);  // mouth
    Surface top = surface(hair);
    addHair(top, centre + Vec3{0.4, 0.3, 0}, radii * 1.1);
    f.surfaces = {face, features, top};
    return f;
}

XFrame armFrames(const std::string& side, double z) {
    XFrame upper = frame("UpperArm" + side, {0, shoulderHeight, z});
    Surface sleeve = surface(shirt);
    addVertical(sleeve,
                {across(2.6, 2.4, 2.4), across(1.6, 3.6, 3.6), across(0, 4.2, 4.2), across(-4, 4.3, 4.3),
                 across(-8.5, 3.9, 3.9)},
                limbSides, 0.8);
    Surface arm = surface(skin);
    addVertical(arm, {across(-7.5, 3.1, 3.1), across(-12, 2.9, 2.9), across(-15, 2.7, 2.7)}, limbSides, 1.2);
    upper.surfaces = {sleeve, arm};

    XFrame fore = frame("Forearm" + side, {0, -upperArmLength, 0});
    Surface lower = surface(skin);
    addVertical(lower, {across(0.5, 2.7, 2.7), across(-6, 2.7, 2.6), across(-12.5, 2.1, 2.0)}, limbSides, 1.5);
    addEllipsoid(lower, {-0.3, -16, 0}, {2.9, 3.9, 1.7}, 5, 8);  // hand
    fore.surfaces = {lower};
    upper.children = {fore};
    return upper;
}

XFrame legFrames(const std::string& side, double z) {
    XFrame thigh = frame("Thigh" + side, {0, 0, z});
    Surface upper = surface(trousers);
    addVertical(upper, {across(3, 6.0, 6.0), across(-3, 6.3, 6.2), across(-13, 5.6, 5.4), across(-24.5, 4.4, 4.4)},
                limbSides, 1.5);
    thigh.surfaces = {upper};

    XFrame shin = frame("Shin" + side, {0, -thighLength, 0});
    Surface lower = surface(trousers);
    addVertical(lower, {across(1, 4.4, 4.4), across(-7, 4.5, 4.4), across(-16, 3.8, 3.7), across(-22.5, 3.4, 3.4)},
                limbSides, 1.2);
    shin.surfaces = {lower};

    XFrame foot = frame("Foot" + side, {0, -shinLength, 0});
    // Heel-to-toe stations: distance along x, half height and half width of the shoe there.
    const double stations[][3] = {{5.5, 2.6, 3.0}, {4, 3.9, 3.9}, {0, 4.5, 4.2}, {-6, 3.4, 4.5}, {-12, 2.6, 4.3}, {-15, 2.0, 3.3}};
    // The upper: each ring's lowest point lies on the sole plane.
    Surface shoe = surface(shoes);
    std::vector<Ring> rings;
    for (const auto& st : stations)
        rings.push_back({{st[0], -ankleHeight + st[1], 0}, {0, st[1], 0}, {0, 0, st[2]}, 0.6});
    addLoft(shoe, rings, 12, {6.4, -ankleHeight + 2.4, 0}, {-16, -ankleHeight + 1.8, 0});
    // A pale rubber sole, a little wider than the upper, under the whole shoe.
    Surface rubber = surface(sole);
    std::vector<Ring> slab;
    for (const auto& st : stations)
        slab.push_back({{st[0], -ankleHeight + soleHalfHeight, 0}, {0, soleHalfHeight, 0}, {0, 0, st[2] + 0.4}, 0.3});
    addLoft(rubber, slab, 12, {6.6, -ankleHeight + soleHalfHeight, 0}, {-16.2, -ankleHeight + soleHalfHeight, 0});
    foot.surfaces = {shoe, rubber};

    shin.children = {foot};
    thigh.children = {shin};
    return thigh;
}

XFrame skeleton() {
    XFrame chest = chestFrame();
    chest.children = {headFrame(), armFrames("L", shoulderHalfWidth), armFrames("R", -shoulderHalfWidth)};
    XFrame pelvis = pelvisFrame();
    pelvis.children = {chest, legFrames("L", hipHalfWidth), legFrames("R", -hipHalfWidth)};
    XFrame root = frame("Brindo", {0, 0, 0});
    root.children = {pelvis};
    return root;
}

// Where a leg's ankle should be, relative to the point on the ground under the hip, at phase p of its
// cycle (0 = heel strike). Also gives the foot's pitch.
struct AnkleTarget {
    double x, y, pitch;
};

AnkleTarget ankleTarget(double p) {
    if (p < stanceShare) {
        // Planted: carried backward (+x) at the ground's speed.
        const double u = p / stanceShare;
        return {-stepLength / 2 + stepLength * u, ankleHeight, 0};
    }
    // Swinging forward on a curve that leaves and meets the ground at the ground's speed.
    const double u = (p - stanceShare) / (1 - stanceShare);
    const double x = stepLength * (4 * u * u * u - 6 * u * u + u + 0.5);
    return {x, ankleHeight + footLift * std::sin(pi<double> * u), footPitch * std::sin(2 * pi<double> * u)};
}

struct LegAngles {
    double thigh, knee, foot;  // about z; positive turns the lower end backward (+x)
};

// Two-bone leg reaching from the hip to the ankle with the knee in front.
LegAngles solveLeg(double hipHeight, AnkleTarget a) {
    const double dx = a.x, dy = a.y - hipHeight;
    const double reach = std::fmin(std::sqrt(dx * dx + dy * dy), (thighLength + shinLength) * 0.999);
    const double toAnkle = std::atan2(dx, -dy);
    const double atHip = std::acos((thighLength * thighLength + reach * reach - shinLength * shinLength) /
                                   (2 * thighLength * reach));
    const double atKnee = std::acos((thighLength * thighLength + shinLength * shinLength - reach * reach) /
                                    (2 * thighLength * shinLength));
    const double thigh = toAnkle - atHip;
    const double knee = pi<double> - atKnee;
    return {thigh, knee, a.pitch - thigh - knee};
}

void addKey(std::vector<XTrack>& tracks, const std::string& frameName, const Mat3& rotation, Vec3 offset) {
    for (XTrack& t : tracks)
        if (t.frame == frameName) {
            t.rotations.push_back(rotation);
            t.offsets.push_back(offset);
            return;
        }
    tracks.push_back({frameName, {rotation}, {offset}});
}

void addPoseKeys(std::vector<XTrack>& tracks, int frameNumber) {
    const double t = static_cast<double>(frameNumber % cycleFrames) / cycleFrames;
    const double swing = std::cos(2 * pi<double> * t);  // +1 when the left foot lands
    const double pelvisHeight = pelvisMidHeight - pelvisBob * std::cos(4 * pi<double> * t);
    const double twist = chestTwist * swing;

    addKey(tracks, "Pelvis", Mat3{}, {0, pelvisHeight, 0});
    addKey(tracks, "Chest", rotY(twist) * rotZ(chestLean), {0, waistHeight, 0});
    addKey(tracks, "Head", rotZ(-chestLean) * rotY(-twist), {0, neckHeight, 0});

    const struct {
        const char* side;
        double z, phase, sign;
    } sides[] = {{"L", 1, 0, 1}, {"R", -1, 0.5, -1}};
    for (const auto& s : sides) {
        const std::string side = s.side;
        // Each arm swings back while the leg on its side reaches forward.
        const double armAngle = armSwing * swing * s.sign;
        const double elbow = elbowBendMin + (elbowBendMax - elbowBendMin) * (1 - swing * s.sign) / 2;
        addKey(tracks, "UpperArm" + side, rotZ(armAngle) * rotX(-armSpread * s.z), {0, shoulderHeight, shoulderHalfWidth * s.z});
        addKey(tracks, "Forearm" + side, rotZ(-elbow), {0, -upperArmLength, 0});

        const double legPhase = std::fmod(t + s.phase, 1.0);
        const LegAngles leg = solveLeg(pelvisHeight, ankleTarget(legPhase));
        addKey(tracks, "Thigh" + side, rotZ(leg.thigh), {0, 0, hipHalfWidth * s.z});
        addKey(tracks, "Shin" + side, rotZ(leg.knee), {0, -thighLength, 0});
        addKey(tracks, "Foot" + side, rotZ(leg.foot), {0, -shinLength, 0});
    }
}

}  // namespace

void writeHero(const std::string& path) {
    std::vector<XTrack> tracks;
    // One key per frame, plus frame 21 repeating frame 20: the engine ends a frame loop one frame
    // before the last key, so 0 to 20 only plays through with a key beyond 20.
    for (int f = 0; f <= cycleFrames + 1; ++f) addPoseKeys(tracks, f == cycleFrames + 1 ? cycleFrames : f);
    writeXFile(path, skeleton(), tracks, normalLength);
}

}  // namespace model
