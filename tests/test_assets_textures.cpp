// The generated textures, loaded through the engine on its null device as the show loads them: planned
// sizes, alpha where the show blends by it, seamless grass and street, a black-bordered smoke puff, and
// three end titles that form one end screen without any text covering another.
#include <gtest/gtest.h>

#include <irrlicht.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace irr;

namespace {

constexpr int windowWidth = 1024, windowHeight = 768;  // the layout of the end titles
constexpr int titleCentreColumn = 512;
constexpr int titleTexelsPerPixel = 4;  // of the title images, per pixel of the layout, along each side

struct Planned {
    const char* file;
    u32 width, height;
    bool blendedByAlpha;
};

// Sizes follow from use: 512 for one 10-unit repeat of ground or street, 1024 for the emblems that
// fill the background magnified, 128 for the small smoke billboards, titles at four texels per pixel
// of the 1024x768 layout, each only as large as its text needs.
const Planned planned[] = {
    {"Grass1.jpg", 512, 512, false},     {"street_tex.jpg", 512, 512, false},
    {"02_gaia.png", 1024, 1024, true},   {"05_witchdrum.png", 1024, 1024, true},
    {"smoke2.jpg", 128, 128, false},     {"name.png", 2816, 608, true},
    {"partycoded.png", 2496, 256, true}, {"credits.png", 3328, 560, true},
};

struct Title {
    const char* file;
    int top;  // row of the layout on which the image's top edge lies
};
const Title titles[] = {{"name.png", 0}, {"partycoded.png", 130}, {"credits.png", 560}};

struct ImageDropper {
    void operator()(video::IImage* image) const { image->drop(); }
};
using Image = std::unique_ptr<video::IImage, ImageDropper>;

std::string texturePath(const std::string& file) { return std::string(QUILLMOOR_RUN_DIR) + "/Textures/" + file; }

float luminance(video::SColor c) { return 0.299f * c.getRed() + 0.587f * c.getGreen() + 0.114f * c.getBlue(); }

class TexturesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { device = createDevice(video::EDT_NULL); }
    static void TearDownTestSuite() { device->drop(); }

    static Image load(const std::string& file) {
        Image image(device->getVideoDriver()->createImageFromFile(texturePath(file).c_str()));
        if (!image) ADD_FAILURE() << "engine could not load " << file;
        return image;
    }

    static IrrlichtDevice* device;
};
IrrlichtDevice* TexturesTest::device = nullptr;

// Luminance of pixel (along, across) where `along` runs across the seam being tested and wraps.
float wrappedLuminance(const video::IImage& image, bool acrossColumns, int along, int across) {
    const int w = static_cast<int>(image.getDimension().Width), h = static_cast<int>(image.getDimension().Height);
    return acrossColumns ? luminance(image.getPixel((along % w + w) % w, across))
                         : luminance(image.getPixel(across, (along % h + h) % h));
}

// Mean step between the blocks of depth by span pixels just before and just after line `at`, taken
// all along it. Comparing block means lets a broken low-frequency pattern (the colour of the ground, the
// grain of the asphalt) stand out from the fine detail of blades and speckle.
constexpr int depth = 8, span = 16;
float blockStep(const video::IImage& image, bool acrossColumns, int at) {
    const int lines = static_cast<int>(acrossColumns ? image.getDimension().Height : image.getDimension().Width);
    float sum = 0;
    for (int first = 0; first < lines; first += span) {
        float before = 0, after = 0;
        for (int line = first; line < first + span; ++line)
            for (int k = 0; k < depth; ++k) {
                before += wrappedLuminance(image, acrossColumns, at - 1 - k, line);
                after += wrappedLuminance(image, acrossColumns, at + k, line);
            }
        sum += std::fabs(before - after) / (depth * span);
    }
    return sum / (lines / span);
}

float percentile(std::vector<float> values, float fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(fraction * (values.size() - 1))];
}

// The step across the wrap-around seam must look like the steps inside the image: a texture whose
// noise does not wrap shows a seam step well above its typical (median) interior step.
constexpr float seamAllowance = 1.3f;
void expectSeamless(const video::IImage& image, const std::string& name) {
    for (bool acrossColumns : {true, false}) {
        const int extent = static_cast<int>(acrossColumns ? image.getDimension().Width : image.getDimension().Height);
        std::vector<float> interior;
        for (int at = depth; at <= extent - depth; ++at) interior.push_back(blockStep(image, acrossColumns, at));
        const float seam = blockStep(image, acrossColumns, 0);
        EXPECT_LE(seam, seamAllowance * percentile(interior, 0.5f))
            << name << (acrossColumns ? ": seam between right and left edge" : ": seam between bottom and top edge");
    }
}

TEST_F(TexturesTest, EveryTextureHasItsPlannedSizeThroughTheEngine) {
    video::IVideoDriver* driver = device->getVideoDriver();
    for (const Planned& planned : planned) {
        SCOPED_TRACE(planned.file);
        Image image = load(planned.file);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getDimension(), core::dimension2du(planned.width, planned.height));
        if (planned.blendedByAlpha) {
            EXPECT_EQ(image->getColorFormat(), video::ECF_A8R8G8B8);
        }
        // The null driver's textures report no size, so only acceptance is checked here; every size
        // is a power of two, which the OpenGL driver keeps as it is.
        EXPECT_NE(driver->getTexture(texturePath(planned.file).c_str()), nullptr);
    }
}

TEST_F(TexturesTest, GrassAndStreetContinueAcrossTheirEdges) {
    for (const char* file : {"Grass1.jpg", "street_tex.jpg"}) {
        Image image = load(file);
        ASSERT_TRUE(image);
        expectSeamless(*image, file);
    }
}

TEST_F(TexturesTest, StreetHasKerbsAtBothEdgesAcrossItsLength) {
    Image street = load("street_tex.jpg");
    ASSERT_TRUE(street);
    const u32 w = street->getDimension().Width, h = street->getDimension().Height;
    const auto bandMean = [&](u32 from, u32 to) {
        float sum = 0;
        for (u32 y = from; y < to; ++y)
            for (u32 x = 0; x < w; ++x) sum += luminance(street->getPixel(x, y));
        return sum / ((to - from) * w);
    };
    const float asphalt = bandMean(h / 4, h / 4 + h / 8);
    EXPECT_GT(bandMean(0, h / 32), asphalt + 60) << "kerb at the top v edge";
    EXPECT_GT(bandMean(h - h / 32, h), asphalt + 60) << "kerb at the bottom v edge";
}

// Going round the centre line as the street repeats, every dash and every gap has the same length:
// a dash cut short or merged at the seam would break the rhythm once per repeat.
TEST_F(TexturesTest, StreetCentreDashesKeepTheirRhythmAcrossRepeats) {
    Image street = load("street_tex.jpg");
    ASSERT_TRUE(street);
    const int w = static_cast<int>(street->getDimension().Width), h = static_cast<int>(street->getDimension().Height);
    std::vector<bool> painted(w);
    for (int x = 0; x < w; ++x) {
        float sum = 0;
        for (int y = h / 2 - 3; y < h / 2 + 3; ++y) sum += luminance(street->getPixel(x, y));
        painted[x] = sum / 6 > 140;
    }
    const int start = static_cast<int>(std::find(painted.begin(), painted.end(), false) - painted.begin());
    ASSERT_LT(start, w) << "the centre line must have gaps";
    std::vector<int> dashes, gaps;
    int run = 0;
    for (int i = 1; i <= w; ++i) {
        ++run;
        const bool here = painted[(start + i - 1) % w], next = painted[(start + i) % w];
        if (here != next || i == w) {
            (here ? dashes : gaps).push_back(run);
            run = 0;
        }
    }
    ASSERT_GE(dashes.size(), 1u) << "the centre line must have dashes";
    const auto [shortestDash, longestDash] = std::minmax_element(dashes.begin(), dashes.end());
    const auto [shortestGap, longestGap] = std::minmax_element(gaps.begin(), gaps.end());
    EXPECT_LE(*longestDash - *shortestDash, 3);
    EXPECT_LE(*longestGap - *shortestGap, 3);
    EXPECT_GE(*shortestDash, w / 16) << "dashes, not specks";
}

// The drum is a ring: the tree stands behind the large drum panel and must show through its open
// middle wherever its turn takes it, which needs about a fifth of the panel's width either side of
// the centre.
TEST_F(TexturesTest, EmblemsAreOpaqueDiscsOrRingsWithSoftEdgesOnTransparency) {
    constexpr float pi = 3.14159265f;
    const struct {
        const char* file;
        float openTo;      // transparent from the centre out to this share of the width
        float opaqueFrom;  // opaque from this share of the width out to three eighths
    } emblems[] = {{"02_gaia.png", 0, 0}, {"05_witchdrum.png", 0.2f, 0.25f}};
    for (const auto& emblem : emblems) {
        SCOPED_TRACE(emblem.file);
        Image image = load(emblem.file);
        ASSERT_TRUE(image);
        const int size = static_cast<int>(image->getDimension().Width);
        for (auto [x, y] : {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}})
            EXPECT_EQ(image->getPixel(x, y).getAlpha(), 0u) << "corner " << x << "," << y;
        // Along each ray outward: nothing over an open middle, a ramp of partial alpha up to opaque
        // over the body, then a ramp down to nothing.
        for (int ray = 0; ray < 16; ++ray) {
            const float angle = ray * 2 * pi / 16 + 0.1f;
            u32 previous = emblem.openTo > 0 ? 0 : 255;
            bool reachedBody = emblem.openTo == 0;
            int partialIn = 0, partialOut = 0;
            for (int r = 0; r < size / 2; ++r) {
                const int x = size / 2 + static_cast<int>(std::lround(r * std::cos(angle)));
                const int y = size / 2 + static_cast<int>(std::lround(r * std::sin(angle)));
                const u32 alpha = image->getPixel(x, y).getAlpha();
                const std::string where = "ray " + std::to_string(ray) + " at radius " + std::to_string(r);
                if (r < emblem.openTo * size) {
                    EXPECT_EQ(alpha, 0u) << where;
                }
                if (r >= emblem.opaqueFrom * size && r < size * 3 / 8) {
                    EXPECT_EQ(alpha, 255u) << where;
                }
                if (reachedBody) {
                    EXPECT_LE(alpha, previous) << where;
                } else {
                    EXPECT_GE(alpha, previous) << where;
                }
                if (alpha > 0 && alpha < 255) ++(reachedBody ? partialOut : partialIn);
                if (alpha == 255) reachedBody = true;
                previous = alpha;
            }
            EXPECT_EQ(previous, 0u) << "ray " << ray << " must end transparent";
            EXPECT_GE(partialOut, 2) << "ray " << ray << " needs a soft outer edge";
            if (emblem.openTo > 0) {
                EXPECT_GE(partialIn, 2) << "ray " << ray << " needs a soft inner edge";
            }
        }
    }
}

// The smoke is added to the picture, so any colour at the border would draw the billboard's square.
TEST_F(TexturesTest, SmokeIsBrightInTheMiddleAndBlackAtBorderAndCorners) {
    Image smoke = load("smoke2.jpg");
    ASSERT_TRUE(smoke);
    const int size = static_cast<int>(smoke->getDimension().Width), c = size / 2;
    for (int i = 0; i < size; ++i)
        for (auto [x, y] : {std::pair{i, 0}, {i, size - 1}, {0, i}, {size - 1, i}}) {
            const video::SColor p = smoke->getPixel(x, y);
            ASSERT_EQ(p.getRed() + p.getGreen() + p.getBlue(), 0u) << "border pixel " << x << "," << y;
        }
    for (int y = 0; y < size / 8; ++y)
        for (int x = 0; x < size / 8; ++x)
            for (auto [px, py] : {std::pair{x, y}, {size - 1 - x, y}, {x, size - 1 - y}, {size - 1 - x, size - 1 - y}})
                ASSERT_EQ(luminance(smoke->getPixel(px, py)), 0.0f) << "corner pixel " << px << "," << py;
    const auto ringMean = [&](float from, float to) {
        float sum = 0;
        int count = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const float r = std::hypot(x + 0.5f - c, y + 0.5f - c);
                if (r >= from && r < to) sum += luminance(smoke->getPixel(x, y)), ++count;
            }
        return sum / count;
    };
    EXPECT_GT(ringMean(0, 4), 230);
    EXPECT_GT(ringMean(0, 4), ringMean(16, 20));
    EXPECT_GT(ringMean(16, 20), ringMean(32, 36));
}

// Rows of the layout (0..767) on which a title, placed with its top edge at `top`, shows any ink at all.
std::set<int> inkedScreenRows(const video::IImage& image, int top) {
    std::set<int> rows;
    for (u32 y = 0; y < image.getDimension().Height; ++y)
        for (u32 x = 0; x < image.getDimension().Width; ++x)
            if (image.getPixel(x, y).getAlpha() > 0) {
                rows.insert(top + static_cast<int>(y) / titleTexelsPerPixel);
                break;
            }
    return rows;
}

TEST_F(TexturesTest, EndTitlesShareTheScreenWithoutTextOverText) {
    std::vector<std::set<int>> rows;
    for (const Title& title : titles) {
        SCOPED_TRACE(title.file);
        Image image = load(title.file);
        ASSERT_TRUE(image);
        const int w = static_cast<int>(image->getDimension().Width), h = static_cast<int>(image->getDimension().Height);
        EXPECT_EQ(w % titleTexelsPerPixel, 0);
        EXPECT_EQ(h % titleTexelsPerPixel, 0);
        const int left = titleCentreColumn - w / titleTexelsPerPixel / 2;
        EXPECT_GE(left, 0);
        EXPECT_LE(left + w / titleTexelsPerPixel, windowWidth);
        rows.push_back(inkedScreenRows(*image, title.top));
        ASSERT_FALSE(rows.back().empty()) << "a title with no text";
        EXPECT_GE(*rows.back().begin(), 0) << "text above the window";
        EXPECT_LT(*rows.back().rbegin(), windowHeight) << "text below the window";
    }
    for (size_t a = 0; a < rows.size(); ++a)
        for (size_t b = a + 1; b < rows.size(); ++b) {
            std::vector<int> shared;
            std::set_intersection(rows[a].begin(), rows[a].end(), rows[b].begin(), rows[b].end(), std::back_inserter(shared));
            EXPECT_TRUE(shared.empty()) << titles[a].file << " and " << titles[b].file << " both ink " << shared.size()
                                        << " rows from row " << (shared.empty() ? 0 : shared.front());
        }
}

// Light letters edged in dark: wherever a title's ink meets transparency the edge is dark (outline or
// shadow), so the text reads over a bright sky as well as over dark ground.
TEST_F(TexturesTest, EndTitlesAreLightTextWithDarkEdges) {
    for (const Title& title : titles) {
        SCOPED_TRACE(title.file);
        Image image = load(title.file);
        ASSERT_TRUE(image);
        const int w = static_cast<int>(image->getDimension().Width), h = static_cast<int>(image->getDimension().Height);
        int brightOpaque = 0, lightEdges = 0;
        for (int y = 1; y + 1 < h; ++y)
            for (int x = 1; x + 1 < w; ++x) {
                const video::SColor p = image->getPixel(x, y);
                if (p.getAlpha() == 255 && luminance(p) > 200) ++brightOpaque;
                const bool nextToClear = image->getPixel(x - 1, y).getAlpha() == 0 || image->getPixel(x + 1, y).getAlpha() == 0 ||
                                         image->getPixel(x, y - 1).getAlpha() == 0 || image->getPixel(x, y + 1).getAlpha() == 0;
                if (p.getAlpha() > 0 && nextToClear && luminance(p) > 80) ++lightEdges;
            }
        EXPECT_GT(brightOpaque, 200) << "too little light lettering";
        EXPECT_EQ(lightEdges, 0) << "light ink touching the scene with no dark edge";
    }
}

}  // namespace
