// What one screen capture of the show shows: which side the camera looks from, the hero, the smoke, the
// tree and each end title, each reduced to a number measured over a fixed region of the 1024x768 picture.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tests/viewer_check/capture_image.h"

// An end title as the show draws it: its pixels, and where its top left corner lands on the screen.
struct TitleImage {
    std::string name;
    double dueSeconds = 0;  // drawn in every frame after this much show time
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;  // rows top to bottom, four bytes a pixel
};
const int titleCount = 3;
using Titles = std::array<TitleImage, titleCount>;

// Loads the three title images from the run folder and places them as the show does.
Titles loadTitles(const std::string& runFolder);

enum class CameraSide { none, front, back };  // front: from +z, facing the hero; back: from -z, behind it

struct FrameFeatures {
    double brightness = 0;        // mean of all channels, 0 to 255: 0 before the first frame is shown
    double backdropHue = 0;       // blue minus red beside the hero: the globe panels (+) or the drum panels (-)
    CameraSide side = CameraSide::none;
    double heroColoured = 0;      // share of the torso box in the hero's colours, lit: warm or red
    double heroRed = 0;           // share of the torso box in pure red
    double heroLight = 0;         // mean of the brightest channel over the torso box, 0 to 255
    double smoke = 0;             // share of the box beside and above the hero washed to pale white
    int treeLeaves = 0;           // leaf-green pixels in the box where the tree shows from behind the hero
    std::array<double, titleCount> titleMatch{};  // share of each title's own pixels found on screen
};

// Where a measured smoke share or title match says the smoke or a title shows, and where it says not.
// The plume's share in the captures after its cue, over eight runs (seven beside two busy loops): a
// tenth of them under 0.0044, the lowest 0.0006, so a limit of 0.004 failed about one run in fifteen by
// chance. Before the cue the most was 0.0002.
const double smokeShownLeast = 0.0015;  // share of the box around the hero
const double smokeAbsentMost = 0.001;
const double titleShownLeast = 0.9;    // share of the title's own pixels
const double titleHiddenMost = 0.5;

FrameFeatures measureFrame(const RgbImage& image, const Titles& titles);
// The camera's side from the backdrop's hue; none between the two ranges.
CameraSide sideOfHue(double backdropHue);
const char* sideName(CameraSide side);
