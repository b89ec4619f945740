// Measures one screen capture. The regions are fixed because both cameras aim at the hero's chest from
// about ten units away, so the hero stays in the middle of the picture whichever way the camera sways.
#include "tests/viewer_check/frame_features.h"

#include <irrlicht.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "loading/run_files.h"
#include "loading/texel_average.h"
#include "tests/viewer_check/music_grid.h"

namespace {

struct Box {
    int left, top, right, bottom;  // pixels; right and bottom excluded
};

const int screenWidth = 1024;  // pixels: the checks run the show at 1024x768
const int screenHeight = 768;
const int titleCentreColumn = 512;  // the show centres titles on the window's middle column
// The title images hold four texels per pixel of the 1024x768 layout, along each side; the show draws
// them at 1024x768 through their averaged mipmaps, each pixel the average of a block of four by four.
const int titleTexelsPerPixel = 4;

// Beside the hero, below the end titles and above the horizon: backdrop panels only.
const Box backdropLeft{0, 250, 300, 550};
const Box backdropRight{724, 250, 1024, 550};
// Blue minus red, -255 to 255. The globe is blue and green but its gold rim and the black sky beside it pull
// the mean down to about -15 at worst; the beige and red drum stays below about -65.
const double frontHueLeast = -30;
const double backHueMost = -50;
// The hero's chest and belly, just above the picture's centre.
const Box torso{480, 260, 545, 335};
// Where the tree, 80 units behind the hero, shows over its head as the back camera sways.
const Box treeArea{250, 60, 774, 330};
// Beside and above the hero, down to the horizon. The engine moves each new particle by a whole frame's time
// at once, so the slower the frames, the higher the plume shows.
const Box smokeArea{300, 0, 724, 560};
const int titleTolerance = 24;  // per channel, 0 to 255: blending and the window's colour depth

struct TitleFile {
    const char* name;
    const char* path;
    double dueSeconds;
    int top;  // pixels, at 1024x768
};
const TitleFile titleFiles[titleCount] = {
    {"name", titleTextureFile, titleSeconds[0], 0},
    {"partycoded", partyTextureFile, titleSeconds[1], 130},
    {"credits", creditsTextureFile, titleSeconds[2], 560},
};

template <typename Test>
double shareOf(const RgbImage& image, const Box& box, Test test) {
    long hits = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) hits += test(image.pixel(x, y)) ? 1 : 0;
    return double(hits) / (double(box.right - box.left) * (box.bottom - box.top));
}

template <typename Value>
double meanOf(const RgbImage& image, const Box& box, Value value) {
    double sum = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) sum += value(image.pixel(x, y));
    return sum / (double(box.right - box.left) * (box.bottom - box.top));
}

int blueMinusRed(const unsigned char* p) { return int(p[2]) - int(p[0]); }
int brightest(const unsigned char* p) { return std::max({p[0], p[1], p[2]}); }
double channelMean(const unsigned char* p) { return (p[0] + p[1] + p[2]) / 3.0; }

// The lit hero: orange shirt and skin before the smoke cue, pure red after it; red dominates either way.
bool heroColour(const unsigned char* p) { return p[0] > 120 && p[0] > p[1] + 40 && p[0] > p[2] + 80; }
bool pureRed(const unsigned char* p) { return p[0] > 120 && p[1] * 4 < p[0] && p[2] * 4 < p[0]; }
bool leafGreen(const unsigned char* p) { return p[1] > 100 && p[1] > p[0] + 30 && p[1] > p[2] + 30; }
// Additive white smoke lifts every channel and washes out the hue: pale, greyish white.
bool smokeWhite(const unsigned char* p) {
    const int low = std::min({p[0], p[1], p[2]});
    return low >= 180 && brightest(p) - low < 80;
}

bool opaqueOnlyIn(const Titles& titles, int k, int x, int y) {
    for (int j = 0; j < titleCount; ++j) {
        const TitleImage& t = titles[j];
        const int u = x - t.left, v = y - t.top;
        const bool inside = u >= 0 && v >= 0 && u < t.width && v < t.height;
        const unsigned alpha = inside ? t.rgba[(std::size_t(v) * t.width + u) * 4 + 3] : 0;
        if (j == k ? alpha != 255 : alpha != 0) return false;
    }
    return true;
}

// Over the screen pixels where title k alone is opaque, the share that shows the title's own colour.
double titleMatch(const RgbImage& image, const Titles& titles, int k) {
    const TitleImage& t = titles[k];
    long own = 0, matching = 0;
    for (int v = 0; v < t.height; ++v)
        for (int u = 0; u < t.width; ++u) {
            const int x = t.left + u, y = t.top + v;
            if (x < 0 || y < 0 || x >= image.width || y >= image.height || !opaqueOnlyIn(titles, k, x, y)) continue;
            const unsigned char* want = &t.rgba[(std::size_t(v) * t.width + u) * 4];
            const unsigned char* got = image.pixel(x, y);
            ++own;
            bool same = true;
            for (int c = 0; c < 3; ++c) same = same && std::abs(int(want[c]) - int(got[c])) <= titleTolerance;
            matching += same ? 1 : 0;
        }
    return own ? double(matching) / own : 0;
}

TitleImage loadTitle(irr::video::IVideoDriver* driver, const std::string& runFolder, const TitleFile& file) {
    const std::string path = runFolder + "/" + file.path;
    irr::video::IImage* image = driver->createImageFromFile(path.c_str());
    if (!image) throw std::runtime_error("cannot read the title image " + path);
    TitleImage title;
    title.name = file.name;
    title.dueSeconds = file.dueSeconds;
    const int n = titleTexelsPerPixel;
    title.width = int(image->getDimension().Width) / n;
    title.height = int(image->getDimension().Height) / n;
    title.left = titleCentreColumn - title.width / 2;
    title.top = file.top;
    title.rgba.reserve(std::size_t(title.width) * title.height * 4);
    // Each block of the image as its averaged mipmap level holds it (loading/texel_average.h).
    std::vector<double> block;  // red, green, blue 0 to 255, alpha 0 to 1
    block.reserve(std::size_t(title.width) * title.height * 4);
    for (int y = 0; y < title.height; ++y)
        for (int x = 0; x < title.width; ++x) {
            TexelSum sum;
            for (int v = 0; v < n; ++v)
                for (int u = 0; u < n; ++u) {
                    const irr::video::SColor c = image->getPixel(irr::u32(x * n + u), irr::u32(y * n + v));
                    const double rgb[3] = {double(c.getRed()), double(c.getGreen()), double(c.getBlue())};
                    addTexel(sum, rgb, c.getAlpha() / 255.0);
                }
            const TexelMean mean = meanOf(sum);
            block.insert(block.end(), mean.colour, mean.colour + 3);
            block.push_back(mean.alpha);
        }
    // The OpenGL driver draws 2D images 0.375 pixels right and down; the show moves the title back by two
    // texels, half a pixel, so each pixel shows its blocks sampled an eighth of a pixel right and down
    // of its own (bilinear; where all four blocks are opaque, as every pixel the check reads).
    const auto at = [&](int x, int y, int k) {
        x = std::min(x, title.width - 1), y = std::min(y, title.height - 1);
        return block[(std::size_t(y) * title.width + x) * 4 + k];
    };
    const double f = 0.125;
    for (int y = 0; y < title.height; ++y)
        for (int x = 0; x < title.width; ++x)
            for (int k = 0; k < 4; ++k) {
                const double v = (1 - f) * (1 - f) * at(x, y, k) + f * (1 - f) * (at(x + 1, y, k) + at(x, y + 1, k)) +
                                 f * f * at(x + 1, y + 1, k);
                title.rgba.push_back((unsigned char)std::lround(k == 3 ? v * 255 : v));
            }
    image->drop();
    return title;
}

}  // namespace

Titles loadTitles(const std::string& runFolder) {
    irr::SIrrlichtCreationParameters quiet;
    quiet.DriverType = irr::video::EDT_NULL;
    quiet.LoggingLevel = irr::ELL_NONE;
    irr::IrrlichtDevice* engine = irr::createDeviceEx(quiet);
    if (!engine) throw std::runtime_error("cannot start the engine's null device to read the titles");
    Titles titles;
    try {
        for (int k = 0; k < titleCount; ++k) titles[k] = loadTitle(engine->getVideoDriver(), runFolder, titleFiles[k]);
    } catch (...) {
        engine->drop();
        throw;
    }
    engine->drop();
    return titles;
}

FrameFeatures measureFrame(const RgbImage& image, const Titles& titles) {
    if (image.width != screenWidth || image.height != screenHeight)
        throw std::runtime_error("a capture is not 1024x768");
    FrameFeatures f;
    f.brightness = meanOf(image, Box{0, 0, screenWidth, screenHeight}, channelMean);
    f.backdropHue = (meanOf(image, backdropLeft, blueMinusRed) + meanOf(image, backdropRight, blueMinusRed)) / 2;
    f.side = sideOfHue(f.backdropHue);
    f.heroColoured = shareOf(image, torso, heroColour);
    f.heroRed = shareOf(image, torso, pureRed);
    f.heroLight = meanOf(image, torso, brightest);
    f.smoke = shareOf(image, smokeArea, smokeWhite);
    f.treeLeaves = int(shareOf(image, treeArea, leafGreen) * (treeArea.right - treeArea.left) *
                           (treeArea.bottom - treeArea.top) + 0.5);
    for (int k = 0; k < titleCount; ++k) f.titleMatch[k] = titleMatch(image, titles, k);
    return f;
}

CameraSide sideOfHue(double hue) {
    if (hue > frontHueLeast) return CameraSide::front;
    if (hue < backHueMost) return CameraSide::back;
    return CameraSide::none;
}

const char* sideName(CameraSide side) {
    switch (side) {
        case CameraSide::front: return "front";
        case CameraSide::back: return "back";
        default: return "none";
    }
}
