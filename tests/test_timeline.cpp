// The timeline director on a fresh show per scenario, driven by a stopped device timer: where and when the
// end titles land in the frame, camera cuts, the end of the show and the scroll.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <iomanip>
#include <iterator>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "null_show.h"
#include "loading/run_files.h"
#include "stage/stage.h"
#include "timeline/timeline.h"

using namespace irr;
using namespace testsupport;

namespace {

const u32 buildDoneMs = 777;  // device timer when the stage is built: the show clock counts from here
const core::dimension2d<u32> frameSize(1024, 768);  // pixels
const video::SColor black(255, 0, 0, 0);
const s32 colourTolerance = 8;  // per channel: the software renderer may round a colour a little

// What updateTimeline changes: ground, street and the cameras, and the smoke emitter that its cues use.
void buildDirectedStage() {
    buildGroundAndStreet();
    buildCameraRig(stage.device->getTimer()->getTime());
    buildSmokePlume();
    timeline.startTime = stage.device->getTimer()->getTime();
}

// One frame's call of the director at show time elapsedMs.
void directAt(u32 elapsedMs) {
    stage.device->getTimer()->setTime(timeline.startTime + elapsedMs);
    updateTimeline();
}

class TimelineOnNullDevice : public ::testing::Test {
protected:
    void SetUp() override {
        openNullDevice(buildDoneMs);
        buildDirectedStage();
    }
    void TearDown() override { closeNullDevice(); }

    void restart() {
        TearDown();
        SetUp();
    }
};

// ---- End titles -------------------------------------------------------------------------------------
//
// The null driver draws nothing and keeps no trace of a draw2DImage call, so the titles are observed on
// the engine's console device with Burning's software renderer: it needs no window and no display, and
// its back buffer can be read back after the director has drawn into it.

using testsupport::withStdoutSilenced;

class TitlesOnSoftwareRenderer : public ::testing::Test {
protected:
    void SetUp() override { open(frameSize); }
    void TearDown() override { close(); }

    // The console device at a window of the given size, with the directed stage built on it.
    void open(const core::dimension2d<u32>& size) {
        SIrrlichtCreationParameters params;
        params.DeviceType = EIDT_CONSOLE;
        params.DriverType = video::EDT_BURNINGSVIDEO;
        params.WindowSize = size;
        IrrlichtDevice* device = nullptr;
        withStdoutSilenced([&] { device = createDeviceEx(params); });
        ASSERT_NE(device, nullptr);
        device->getTimer()->stop();
        device->getTimer()->setTime(buildDoneMs);
        useDevice(device);
        timeline = Timeline{};
        // The OpenGL driver keeps a texture's own width; Burning's renderer would shrink it to a power
        // of two and move the title.
        stage.driver->setTextureCreationFlag(video::ETCF_ALLOW_NON_POWER_2, true);
        buildDirectedStage();
    }
    void close() {
        withStdoutSilenced([] { stage.device->drop(); });
        useDevice(nullptr);
    }

    // A texture of one colour; its alpha comes from the colour.
    // The titles' images hold four texels per pixel of the 1024x768 layout, so a title's texture is
    // made at four times the size it is drawn at in a 1024x768 window.
    video::ITexture* solidTexture(u32 width, u32 height, video::SColor colour) {
        video::IImage* image = stage.driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(width, height));
        image->fill(colour);
        video::ITexture* texture = stage.driver->addTexture(("solid" + std::to_string(++textureCount)).c_str(), image);
        image->drop();
        return texture;
    }

    // The frame as the director leaves it at show time elapsedMs: cleared to black, then updateTimeline.
    video::IImage* frameAt(u32 elapsedMs) {
        stage.device->getTimer()->setTime(timeline.startTime + elapsedMs);
        stage.driver->beginScene(true, true, black);
        updateTimeline();
        drawTitles();
        return stage.driver->createScreenShot();
    }

    int textureCount = 0;
};

bool looksLike(video::SColor actual, video::SColor expected) {
    return std::abs(s32(actual.getRed()) - s32(expected.getRed())) <= colourTolerance &&
           std::abs(s32(actual.getGreen()) - s32(expected.getGreen())) <= colourTolerance &&
           std::abs(s32(actual.getBlue()) - s32(expected.getBlue())) <= colourTolerance;
}

std::string describe(video::SColor c) {
    return "(" + std::to_string(c.getRed()) + ", " + std::to_string(c.getGreen()) + ", " +
           std::to_string(c.getBlue()) + ")";
}

// The first and last column (or row) along a line of the frame that is not black; -1, -1 if none.
struct Span {
    s32 first;
    s32 last;
};

Span litColumns(video::IImage* frame, u32 row) {
    Span span{-1, -1};
    for (u32 x = 0; x < frame->getDimension().Width; ++x) {
        if (looksLike(frame->getPixel(x, row), black)) continue;
        if (span.first < 0) span.first = s32(x);
        span.last = s32(x);
    }
    return span;
}

Span litRows(video::IImage* frame, u32 column) {
    Span span{-1, -1};
    for (u32 y = 0; y < frame->getDimension().Height; ++y) {
        if (looksLike(frame->getPixel(column, y), black)) continue;
        if (span.first < 0) span.first = s32(y);
        span.last = s32(y);
    }
    return span;
}

bool allBlack(video::IImage* frame) {
    const core::dimension2d<u32> size = frame->getDimension();
    for (u32 y = 0; y < size.Height; ++y)
        for (u32 x = 0; x < size.Width; ++x)
            if (!looksLike(frame->getPixel(x, y), black)) return false;
    return true;
}

// Four texels of a title's image along each side to a pixel of the 1024x768 layout.
const u32 texelsPerPixel = 4;

// Three overlapping titles, each its own colour. At the probe points below, reading down the frame:
// only the first title; the first under the second; the first under the third; only the third.
const video::SColor titleColour(255, 230, 40, 40);
const video::SColor partyColour(255, 40, 230, 40);
const video::SColor creditsColour(255, 40, 40, 230);
const core::dimension2d<u32> titleSize(400, 620);    // at 1024x768: rows 0 to 619
const core::dimension2d<u32> partySize(400, 100);    // rows 130 to 229
const core::dimension2d<u32> creditsSize(200, 100);  // rows 560 to 659
const u32 probeColumn = 512;
const u32 probeRows[] = {20, 150, 600, 640};

TEST_F(TitlesOnSoftwareRenderer, EachTitleFromJustAfterItsTimeLaterOnesOnTop) {
    struct Case {
        u32 elapsed;
        video::SColor seen[4];  // at probeRows, top to bottom
    };
    const video::SColor T = titleColour, P = partyColour, C = creditsColour, _ = black;
    const Case cases[] = {
        {29999, {_, _, _, _}}, {30000, {_, _, _, _}}, {30001, {T, T, T, _}}, {35000, {T, T, T, _}},
        {35001, {T, P, T, _}}, {40000, {T, P, T, _}}, {40001, {T, P, C, C}}, {49999, {T, P, C, C}},
    };
    stage.titleTexture = solidTexture(titleSize.Width * texelsPerPixel, titleSize.Height * texelsPerPixel, titleColour);
    stage.partyTexture = solidTexture(partySize.Width * texelsPerPixel, partySize.Height * texelsPerPixel, partyColour);
    stage.creditsTexture =
        solidTexture(creditsSize.Width * texelsPerPixel, creditsSize.Height * texelsPerPixel, creditsColour);
    for (const Case& c : cases) {
        SCOPED_TRACE("elapsed " + std::to_string(c.elapsed));
        video::IImage* frame = frameAt(c.elapsed);
        for (int i = 0; i < 4; ++i) {
            const video::SColor actual = frame->getPixel(probeColumn, probeRows[i]);
            EXPECT_TRUE(looksLike(actual, c.seen[i]))
                << "row " << probeRows[i] << ": " << describe(actual) << ", expected " << describe(c.seen[i]);
        }
        frame->drop();
    }
}

TEST_F(TitlesOnSoftwareRenderer, AtTheLayoutsSizeATitleIsAQuarterOfItsTexelsCentredOnColumn512) {
    struct Case {
        u32 texels;  // the image's width
        s32 left;    // pixels
        s32 width;
    };
    const Case cases[] = {{1600, 312, 400}, {1604, 311, 401}, {4096, 0, 1024}, {4, 511, 1}, {8, 511, 2}};
    const u32 height = 60 * texelsPerPixel;
    const u32 visibleRow = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE("texels " + std::to_string(c.texels));
        clearShowState();  // a fresh show for each width, on the same device
        buildDirectedStage();
        stage.titleTexture = solidTexture(c.texels, height, titleColour);
        video::IImage* frame = frameAt(30001);
        const Span columns = litColumns(frame, visibleRow);
        EXPECT_EQ(columns.first, c.left);
        EXPECT_EQ(columns.last, c.left + c.width - 1);
        frame->drop();
    }
}

// A texture that left out its largest levels holds half the texels per pixel for each, and is drawn in
// the same box as the whole image.
TEST_F(TitlesOnSoftwareRenderer, ATextureWithoutItsLargestLevelsTakesTheWholeImagesBox) {
    const u32 height = 60 * texelsPerPixel;
    const u32 visibleRow = 5;
    for (u32 levels : {0u, 1u, 2u}) {
        SCOPED_TRACE(std::to_string(levels) + " levels left out");
        clearShowState();
        buildDirectedStage();
        stage.titleTexture = solidTexture(1600 >> levels, height >> levels, titleColour);
        timeline.titleLevelsLeftOut = levels;
        video::IImage* frame = frameAt(30001);
        const Span columns = litColumns(frame, visibleRow);
        EXPECT_EQ(columns.first, 312);
        EXPECT_EQ(columns.last, 711);
        EXPECT_EQ(litRows(frame, probeColumn).last, 59);
        frame->drop();
    }
}

// Leaving out k levels draws the same pixels only while at least a texel is left to a window pixel and
// the whole texels that undo the OpenGL driver's 0.375-pixel shift still come to the same distance (as
// stills of the whole show were found to be, pixel for pixel, at each size below).
TEST(TitleLevelsUnseen, OnlyThoseWhoseLeavingOutChangesNoPixel) {
    struct Case {
        u32 width, height, unseen;
    };
    const Case cases[] = {
        {1024, 768, 1},  // four texels a pixel: two would undo the shift by a texel of the next level, as one did
        {640, 480, 1}, {800, 600, 1}, {1280, 720, 1},
        {1920, 1080, 0},  // 2.8 texels a pixel: one level fewer would move the image back twice as far
        {3840, 2160, 0},  // 1.4 texels a pixel: one level fewer would magnify it
        {320, 240, 0},    // 12.8: its shift of 5 texels is no whole number of the next levels' texels
    };
    for (const Case& c : cases)
        EXPECT_EQ(titleLevelsUnseen({c.width, c.height}), c.unseen) << c.width << "x" << c.height;
}

TEST_F(TitlesOnSoftwareRenderer, EachTitleHasItsOwnTopEdge) {
    struct Case {
        const char* what;
        video::ITexture* Stage::*handle;
        s32 firstRow;
        s32 lastRow;
    };
    const u32 height = 60 * texelsPerPixel;
    const Case cases[] = {
        {"title", &Stage::titleTexture, 0, 59},
        {"party", &Stage::partyTexture, 130, 189},
        {"credits", &Stage::creditsTexture, 560, 619},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearShowState();
        buildDirectedStage();
        stage.*c.handle = solidTexture(300 * texelsPerPixel, height, titleColour);
        video::IImage* frame = frameAt(40001);
        const Span rows = litRows(frame, probeColumn);
        EXPECT_EQ(rows.first, c.firstRow);
        EXPECT_EQ(rows.last, c.lastRow);
        frame->drop();
    }
}

// On any window the layout is scaled by the window's height over 768 (by its width over 1024 where
// that is less, so nothing is cut off a window narrower than 4:3) and centred on the middle column.
TEST_F(TitlesOnSoftwareRenderer, OnEveryWindowTheLayoutScaledByItsHeightAndCentred) {
    struct Case {
        u32 width, height;
        s32 left, top, right, bottom;  // the party title's first and last column and row
    };
    // 600 by 60 pixels at rows 130 to 189 of the layout.
    const Case cases[] = {
        {1024, 768, 212, 130, 811, 189},   {1920, 1080, 538, 183, 1381, 266},  {1280, 720, 358, 122, 920, 177},
        {800, 600, 165, 102, 633, 148},    {3840, 2160, 1076, 366, 2763, 534}, {768, 1024, 159, 98, 608, 142},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        close();
        open(core::dimension2d<u32>(c.width, c.height));
        stage.partyTexture = solidTexture(600 * texelsPerPixel, 60 * texelsPerPixel, partyColour);
        video::IImage* frame = frameAt(35001);
        const Span columns = litColumns(frame, u32(c.top + c.bottom) / 2);
        const Span rows = litRows(frame, c.width / 2);
        EXPECT_EQ(columns.first, c.left);
        EXPECT_EQ(columns.last, c.right);
        EXPECT_EQ(rows.first, c.top);
        EXPECT_EQ(rows.last, c.bottom);
        frame->drop();
    }
}

TEST_F(TitlesOnSoftwareRenderer, DrawnUnmodulatedAndBlendedByTheTexturesAlpha) {
    const video::SColor paint(255, 90, 160, 210);
    video::IImage* image = stage.driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(800, 400));
    image->fill(paint);
    for (u32 y = 0; y < 400; ++y)
        for (u32 x = 0; x < 400; ++x) image->setPixel(x, y, video::SColor(0, 255, 255, 255));
    stage.creditsTexture = stage.driver->addTexture("half clear", image);
    image->drop();

    video::IImage* frame = frameAt(40001);
    const Span columns = litColumns(frame, 610);  // credits: columns 412 to 611, the left half clear
    EXPECT_EQ(columns.first, 512);
    EXPECT_EQ(columns.last, 611);
    const video::SColor drawn = frame->getPixel(560, 610);
    EXPECT_TRUE(looksLike(drawn, paint)) << describe(drawn);
    frame->drop();
}

TEST_F(TitlesOnSoftwareRenderer, MissingTitlesAreSkippedAndTheOthersDrawn) {
    video::IImage* frame = frameAt(40001);
    EXPECT_TRUE(allBlack(frame)) << "no title loaded, nothing drawn";
    frame->drop();

    stage.partyTexture = solidTexture(partySize.Width * texelsPerPixel, partySize.Height * texelsPerPixel, partyColour);
    frame = frameAt(40002);
    EXPECT_TRUE(looksLike(frame->getPixel(probeColumn, probeRows[0]), black));
    EXPECT_TRUE(looksLike(frame->getPixel(probeColumn, probeRows[1]), partyColour));
    frame->drop();
}

// ---- Loading the titles --------------------------------------------------------------------------------

namespace fs = std::filesystem;

struct TitleFile {
    video::ITexture* Stage::*handle;
    const char* file;
};
const TitleFile titleFiles[] = {
    {&Stage::titleTexture, titleTextureFile},
    {&Stage::partyTexture, partyTextureFile},
    {&Stage::creditsTexture, creditsTextureFile},
};

TEST_F(TimelineOnNullDevice, EachTitleHandleHoldsItsOwnFileOrNullWhenTheFileIsMissing) {
    // A run folder holding only the files of the titles marked present.
    struct Case {
        const char* what;
        bool present[3];
    };
    const Case cases[] = {
        {"all three", {true, true, true}},
        {"no name.png", {false, true, true}},
        {"none", {false, false, false}},
    };
    const fs::path scratch = fs::temp_directory_path() / ("quillmoor-titles-" + std::to_string(getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        fs::remove_all(scratch);
        fs::create_directories(scratch / "Textures");
        for (int i = 0; i < 3; ++i)
            if (c.present[i]) fs::copy_file(fs::path(runFolder()) / titleFiles[i].file, scratch / titleFiles[i].file);

        inFolder(scratch.string(), [] { loadTitleTextures(); });
        for (int i = 0; i < 3; ++i) {
            video::ITexture* texture = stage.*titleFiles[i].handle;
            if (!c.present[i]) {
                EXPECT_EQ(texture, nullptr) << titleFiles[i].file;
                continue;
            }
            ASSERT_NE(texture, nullptr) << titleFiles[i].file;
            EXPECT_TRUE(endsWith(texture->getName().getPath().c_str(), titleFiles[i].file))
                << texture->getName().getPath().c_str();
        }
        directAt(40001);  // the titles that did load are drawn, the others skipped
        EXPECT_FALSE(timeline.quitRequested);
    }
    fs::remove_all(scratch);
}

// ---- Camera cuts --------------------------------------------------------------------------------------

// The next change at once from a moment on: a cut on every beat, the cues, the titles and the end, each
// counted from a frame drawn for its moment itself, which does not show it yet.
TEST(NextChange, IsTheNextCutCueTitleOrTheEnd) {
    const u32 none = std::numeric_limits<u32>::max();
    const std::pair<u32, u32> fromTo[] = {
        {0, 2000},      {1999, 2000},   {2000, 2000},   {2001, 4000},   {11000, 12000}, {12001, 14000},
        {18001, 19000}, {19000, 19000}, {19001, 20000}, {34001, 35000}, {40001, 42000}, {48000, 48000},
        {48001, 50000}, {50000, 50000}, {50001, none},
    };
    for (const auto& [from, to] : fromTo) EXPECT_EQ(nextChangeFrom(from), to) << "from " << from << " ms";
}

TEST_F(TimelineOnNullDevice, CameraCutsFallOnTheTwoSecondGridOfTheShowClock) {
    struct Step {
        u32 elapsed;
        char active;  // 'A' or 'B' after the call
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"exactly on a beat is not past it", {{0, 'A'}, {2000, 'A'}, {2001, 'B'}, {4000, 'B'}, {4001, 'A'}}},
        {"a late cut does not delay the next", {{300, 'A'}, {2300, 'B'}, {4000, 'B'}, {4001, 'A'}}},
        {"the first call cuts when it is past a beat", {{2500, 'B'}, {3999, 'B'}, {4001, 'A'}}},
        {"a late first call shows the camera of the latest beat", {{45000, 'A'}, {46001, 'B'}}},
        {"a stall past two beats makes one cut, to the latest beat's camera",
         {{100, 'A'}, {2101, 'B'}, {6500, 'B'}, {8000, 'B'}, {8001, 'A'}}},
        {"a stall past three beats", {{100, 'A'}, {2101, 'B'}, {8500, 'A'}, {10001, 'B'}}},
        {"repeated times cut once", {{1500, 'A'}, {2001, 'B'}, {2001, 'B'}, {2001, 'B'}, {4001, 'A'}}},
        {"the end's beat makes no cut", {{46001, 'B'}, {48001, 'A'}, {50001, 'A'}, {52001, 'A'}}},
        {"a stall past the end's beat shows the last beat's camera", {{46001, 'B'}, {50500, 'A'}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        for (const Step& step : c.steps) {
            directAt(step.elapsed);
            EXPECT_EQ(stage.smgr->getActiveCamera(), step.active == 'A' ? stage.cameraA : stage.cameraB) << "at " << step.elapsed;
        }
    }
}

TEST_F(TimelineOnNullDevice, AnyOtherActiveCameraGivesWayToTheGridsCamera) {
    scene::ICameraSceneNode* stranger = stage.smgr->addCameraSceneNode();
    stage.smgr->setActiveCamera(stranger);
    directAt(1000);
    EXPECT_EQ(stage.smgr->getActiveCamera(), stranger) << "no cut before the first beat";
    directAt(2001);
    EXPECT_EQ(stage.smgr->getActiveCamera(), stage.cameraB);
    stage.smgr->setActiveCamera(stranger);
    directAt(4001);
    EXPECT_EQ(stage.smgr->getActiveCamera(), stage.cameraA);
}

// ---- End of the show and the scroll -------------------------------------------------------------------

TEST_F(TimelineOnNullDevice, QuitIsRequestedOnlyAfter50000msAndTheFrameStillScrolls) {
    struct Case {
        u32 elapsed;
        bool quits;
    };
    const Case cases[] = {{49999, false}, {50000, false}, {50001, true}, {60000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("elapsed " + std::to_string(c.elapsed));
        restart();
        directAt(c.elapsed - 1000);
        const f32 groundBefore = stage.groundNode->getPosition().Z;
        const f32 streetBefore = stage.streetNode->getPosition().Z;
        directAt(c.elapsed);
        EXPECT_EQ(timeline.quitRequested, c.quits);
        EXPECT_NEAR(stage.groundNode->getPosition().Z - groundBefore, -10.0f, 1e-3f);
        EXPECT_NEAR(stage.streetNode->getPosition().Z - streetBefore, -10.0f, 1e-3f);
    }
}

TEST_F(TimelineOnNullDevice, GroundAndStreetScrollTenUnitsASecondFromTheShowsStart) {
    struct Step {
        u32 elapsed;
        f32 z;  // of both planes after the call
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"the first call moves by the time since the start", {{1000, -10}, {2000, -20}}},
        {"a first call at the start moves nothing", {{0, 0}, {1000, -10}}},
        {"a repeated time moves nothing", {{1000, -10}, {1000, -10}, {1000, -10}, {3000, -30}}},
        {"uneven frames add up", {{250, -2.5f}, {500, -5}, {1500, -15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        const core::vector3df groundStart = stage.groundNode->getPosition();
        const core::vector3df streetStart = stage.streetNode->getPosition();
        for (const Step& step : c.steps) {
            directAt(step.elapsed);
            EXPECT_EQ(stage.groundNode->getPosition(), groundStart + core::vector3df(0, 0, step.z)) << "at " << step.elapsed;
            EXPECT_EQ(stage.streetNode->getPosition(), streetStart + core::vector3df(0, 0, step.z)) << "at " << step.elapsed;
        }
    }
}

// Ground and street stand where the show clock puts them, whatever frames came before: the same
// positions, to the last bit, at the same moments at 5, 60 and 240 frames a second and on jittery frames.
TEST_F(TimelineOnNullDevice, ScrollAtAMomentIsTheSameAtAnyFrameRate) {
    struct Rate {
        const char* what;
        u32 framesPerSecond;  // 0: the jittery frames below
    };
    const Rate rates[] = {{"60 fps", 60}, {"5 fps", 5}, {"240 fps", 240}, {"jittery frames", 0}};
    const u32 moments[] = {1000, 12200, 19600, 31000, 49000};  // ms, on the grid of every steady rate
    std::vector<std::vector<core::vector3df>> seen;  // ground and street at each moment, rate by rate
    for (const Rate& rate : rates) {
        SCOPED_TRACE(rate.what);
        restart();
        std::vector<u32> times(std::begin(moments), std::end(moments));
        for (u32 frame = 1, jitter = 12345, t = 0; t < moments[4]; ++frame) {
            if (rate.framesPerSecond) {
                t = u32((u64(frame) * 2000 + rate.framesPerSecond) / (u64(rate.framesPerSecond) * 2));
            } else {
                jitter = jitter * 1103515245u + 12345u;
                t += 5 + (jitter >> 16) % 57;
            }
            times.push_back(t);
        }
        std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
        std::vector<core::vector3df> positions;
        for (u32 t : times) {
            directAt(t);
            if (std::find(std::begin(moments), std::end(moments), t) == std::end(moments)) continue;
            positions.push_back(stage.groundNode->getPosition());
            positions.push_back(stage.streetNode->getPosition());
        }
        ASSERT_EQ(positions.size(), 2 * std::size(moments));
        seen.push_back(positions);
    }
    for (size_t r = 1; r < seen.size(); ++r)
        for (size_t i = 0; i < seen[r].size(); ++i)
            EXPECT_TRUE(seen[r][i] == seen[0][i])
                << rates[r].what << " at " << moments[i / 2] << " ms: z " << std::setprecision(9) << seen[r][i].Z
                << ", at 60 fps " << seen[0][i].Z;
    EXPECT_NEAR(seen[0][8].Z, -490.0f, 1e-3f) << "ten units a second";
}

TEST_F(TimelineOnNullDevice, CuesRunOnTheShowClockNotTheDeviceTimer) {
    // The stage was built at device time buildDoneMs, so the smoke cue is due at device time
    // buildDoneMs + 12000 and not before.
    stage.smokeEmitter->setMinParticlesPerSecond(0);
    stage.device->getTimer()->setTime(12000 + buildDoneMs);
    updateTimeline();
    EXPECT_EQ(stage.smokeEmitter->getMinParticlesPerSecond(), 0u);
    stage.device->getTimer()->setTime(12001 + buildDoneMs);
    updateTimeline();
    EXPECT_EQ(stage.smokeEmitter->getMinParticlesPerSecond(), 40u);
    EXPECT_EQ(stage.smokeEmitter->getMaxParticlesPerSecond(), 80u);
}

// ---- A whole show -------------------------------------------------------------------------------------

// Whole shows at frame times as a show meets them: one cut per beat from 2 s to 48 s, each in the first
// frame past its beat however long the frames before were, so the cuts do not drift from the grid; the
// frame that ends the show keeps the camera of 48 s. (Stalls past several beats: the table of
// CameraCutsFallOnTheTwoSecondGridOfTheShowClock.)
TEST_F(TimelineOnNullDevice, AWholeShowCutsOnEveryBeatAndEndsInTheFirstFramePast50000ms) {
    struct Case {
        const char* what;
        std::vector<u32> frameMs;  // frame lengths in turn, repeated until the show ends
    };
    // A fixed, uneven mix of frame lengths (ms) from 5 to 61: jitter without a pattern of 2 s.
    std::vector<u32> jitter;
    for (u32 i = 0, x = 12345; i < 97; ++i) {
        x = x * 1103515245u + 12345u;
        jitter.push_back(5 + (x >> 16) % 57);
    }
    const Case cases[] = {
        {"steady 17 ms frames", {17}},
        {"steady 14 frames a second (71 and 72 ms)", {71, 72, 71, 72, 71, 72, 72}},
        {"jittery frames", jitter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        std::vector<u32> cuts, cutFrames;
        u32 elapsed = 0, frame = 0;
        scene::ICameraSceneNode* active = stage.smgr->getActiveCamera();
        for (size_t i = 0; !timeline.quitRequested; ++i) {
            frame = c.frameMs[i % c.frameMs.size()];
            elapsed += frame;
            stage.device->getTimer()->setTime(timeline.startTime + elapsed);
            drawFrame();
            if (stage.smgr->getActiveCamera() != active) {
                cuts.push_back(elapsed);
                cutFrames.push_back(frame);
            }
            active = stage.smgr->getActiveCamera();
            ASSERT_LT(elapsed, 60000u) << "the show never ended";
        }
        EXPECT_GT(elapsed, 50000u);
        EXPECT_LE(elapsed, 50000u + frame) << "quit in the first frame past 50000 ms";

        ASSERT_EQ(cuts.size(), 24u);
        EXPECT_EQ(stage.smgr->getActiveCamera(), stage.cameraA) << "the camera of 48 s to the end";
        for (u32 k = 1; k <= cuts.size(); ++k) {
            EXPECT_GT(cuts[k - 1], k * 2000) << "cut " << k;
            EXPECT_LE(cuts[k - 1], k * 2000 + cutFrames[k - 1]) << "cut " << k;
        }
        EXPECT_NEAR(stage.groundNode->getPosition().Z, -0.01f * f32(elapsed), 0.1f);
        EXPECT_NEAR(stage.streetNode->getPosition().Z, -0.01f * f32(elapsed), 0.1f);
    }
}

}  // namespace
