// The capture's scaling of a frame read back at one size to the video's size (a window that a compositor
// resized), against values worked out by hand: pixel centres line up, each pixel is the bilinear blend
// of the four nearest, and the edges hold their own pixels.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tools/capture/frame_times.h"

using namespace irr;

namespace {

const u8 blue = 30;    // the same in every pixel: a channel that moves shows channels mixed up
const u8 alpha = 255;  // likewise
const u8 stale = 0xab;  // what the output holds before the scaling, larger than the frame it is given

struct ScaleCase {
    const char* what;
    core::dimension2d<u32> fromSize;
    std::vector<u8> from;  // one value a pixel, row by row: the red byte; green is 255 minus it
    core::dimension2d<u32> toSize;
    std::vector<u8> expected;  // likewise
};

void PrintTo(const ScaleCase& c, std::ostream* out) {
    *out << c.what << ": " << c.fromSize.Width << "x" << c.fromSize.Height << " to " << c.toSize.Width << "x"
         << c.toSize.Height;
}

std::vector<u8> frameOf(const std::vector<u8>& values) {
    std::vector<u8> frame;
    for (u8 value : values) frame.insert(frame.end(), {value, u8(255 - value), blue, alpha});
    return frame;
}

// A pixel in words, for a failure's message.
std::string pixelAt(const std::vector<u8>& frame, size_t pixel) {
    std::string text;
    for (size_t k = 0; k < 4; ++k) text += std::to_string(frame[pixel * 4 + k]) + (k < 3 ? "," : "");
    return text;
}

class ScaleFrame : public testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleFrame, MatchesTheHandWorkedPixels) {
    const ScaleCase& c = GetParam();
    std::vector<u8> to(1000, stale);
    scaleFrame(frameOf(c.from), c.fromSize, to, c.toSize);
    const std::vector<u8> expected = frameOf(c.expected);
    ASSERT_EQ(expected.size(), to.size()) << "the output must be exactly the target's size";
    for (size_t pixel = 0; pixel < c.expected.size(); ++pixel)
        EXPECT_EQ(pixelAt(expected, pixel), pixelAt(to, pixel))
            << "pixel " << pixel % c.toSize.Width << "," << pixel / c.toSize.Width;
}

// A 4x2 picture whose second row is its first plus 100, so that every blend comes out whole.
const std::vector<u8> picture = {0, 40, 80, 120, 100, 140, 180, 220};

const ScaleCase cases[] = {
    {"Identity", {4, 2}, picture, {4, 2}, picture},
    // Each target pixel's centre falls in the middle of a 2x2 block: their mean.
    {"HalvedEachWay", {4, 2}, picture, {2, 1}, {70, 150}},
    // Centres at a quarter and three quarters between source pixels; the outermost targets lie past the
    // outermost source centres and take the edge pixels.
    {"DoubledEachWay", {4, 2}, picture, {8, 4},
     {0, 10, 30, 50, 70, 90, 110, 120,
      25, 35, 55, 75, 95, 115, 135, 145,
      75, 85, 105, 125, 145, 165, 185, 195,
      100, 110, 130, 150, 170, 190, 210, 220}},
    {"RowsBlendedColumnsKept", {4, 2}, picture, {4, 1}, {50, 90, 130, 170}},
    {"ColumnsBlendedRowsKept", {4, 2}, picture, {2, 2}, {20, 100, 120, 200}},
    // Target centres at 0.25 and 1.75 source pixels.
    {"ThreeToTwo", {3, 1}, {0, 100, 200}, {2, 1}, {25, 175}},
    {"OnePixelFillsTheFrame", {1, 1}, {90}, {3, 2}, {90, 90, 90, 90, 90, 90}},
    {"WholeFrameToOnePixel", {2, 2}, {0, 40, 100, 220}, {1, 1}, {90}},
};

INSTANTIATE_TEST_SUITE_P(HandWorked, ScaleFrame, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.what); });

// A blend that falls half-way between two whole values rounds up: 12.5 gives 13 and 242.5 gives 243.
TEST(ScaleFrameRounding, HalfWayRoundsUp) {
    const std::vector<u8> from = {0, 255, blue, alpha, 25, 230, blue, alpha};
    std::vector<u8> to;
    scaleFrame(from, {2, 1}, to, {1, 1});
    EXPECT_EQ((std::vector<u8>{13, 243, blue, alpha}), to);
}

}  // namespace
