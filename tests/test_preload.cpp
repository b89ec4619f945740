// The files read ahead: images decode to the very pixels the engine would make of them, with averaged
// mipmap levels, and a stage built after the preload finds everything it needs without reading the disk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "null_show.h"
#include "loading/preload.h"
#include "loading/run_files.h"
#include "loading/texel_average.h"
#include "stage/stage.h"

namespace fs = std::filesystem;
using namespace irr;

namespace {

using testsupport::readBytes;
using testsupport::withStdoutSilenced;

class Preload : public ::testing::Test {
protected:
    void SetUp() override { testsupport::openNullDevice(); }
    void TearDown() override {
        clearPreload();
        testsupport::closeNullDevice();
    }
};

// Level n of a mipmap chain, at a texel whose footprint in level 0 is a whole block of 2^n by 2^n
// texels: the block's average (texel_average.h, held to hand-worked values below).
video::SColor blockAverage(video::IImage* level0, u32 x, u32 y, u32 side) {
    TexelSum sum;
    for (u32 sy = y * side; sy < (y + 1) * side; ++sy)
        for (u32 sx = x * side; sx < (x + 1) * side; ++sx) {
            const video::SColor c = level0->getPixel(sx, sy);
            const f64 rgb[3] = {f64(c.getRed()), f64(c.getGreen()), f64(c.getBlue())};
            addTexel(sum, rgb, c.getAlpha());
        }
    const TexelMean mean = meanOf(sum);
    auto byte = [](f64 v) { return u32(std::lround(v)); };
    return video::SColor(byte(mean.alpha), byte(mean.colour[0]), byte(mean.colour[1]), byte(mean.colour[2]));
}

bool within1(u32 a, u32 b) { return a + 1 >= b && b + 1 >= a; }

// Level 0 is the engine's own image in A8R8G8B8. Every smaller level is an average of level 0: where
// a level's texels cover whole blocks of level 0, each is the block's average, to within rounding;
// the levels go on, each side halved (rounded down, never below 1), down to 1 by 1.
TEST_F(Preload, ImagesDecodeToTheEnginesPixelsAndAveragedMipmaps) {
    for (const char* name : textureFiles) {
        SCOPED_TRACE(name);
        const fs::path path = fs::path(testsupport::runFolder()) / name;
        CheckedFile file;
        ASSERT_TRUE(decodeImage(readBytes(path), file));

        video::IImage* loaded = stage.driver->createImageFromFile(path.c_str());
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(file.size, loaded->getDimension());
        video::IImage* engine = stage.driver->createImage(video::ECF_A8R8G8B8, loaded->getDimension());
        loaded->copyTo(engine);
        loaded->drop();
        const size_t levelZeroBytes = size_t(file.size.Width) * file.size.Height * 4;
        ASSERT_GE(file.pixels.size(), levelZeroBytes);
        EXPECT_EQ(std::memcmp(file.pixels.data(), engine->lock(), levelZeroBytes), 0) << "level 0";
        engine->unlock();

        const u8* ours = file.pixels.data() + levelZeroBytes;
        u32 width = file.size.Width, height = file.size.Height, side = 1;
        for (u32 n = 1; width != 1 || height != 1; ++n) {
            width = width > 1 ? width / 2 : 1;
            height = height > 1 ? height / 2 : 1;
            side *= 2;
            const size_t bytes = size_t(width) * height * 4;
            ASSERT_LE(ours + bytes, file.pixels.data() + file.pixels.size()) << "level " << n;
            if (width * side == file.size.Width && height * side == file.size.Height) {
                u32 mismatches = 0;
                for (u32 y = 0; y < height; ++y)
                    for (u32 x = 0; x < width; ++x) {
                        const u8* texel = ours + (size_t(y) * width + x) * 4;  // blue, green, red, alpha
                        const video::SColor expected = blockAverage(engine, x, y, side);
                        const bool colourCounts = expected.getAlpha() >= 16 || texel[3] == 0;  // else rounding rules
                        if (!within1(texel[3], expected.getAlpha()) ||
                            (colourCounts && (!within1(texel[0], expected.getBlue()) || !within1(texel[1], expected.getGreen()) ||
                                              !within1(texel[2], expected.getRed()))))
                            ++mismatches;
                    }
                EXPECT_EQ(mismatches, 0u) << "level " << n << ", " << width << " by " << height;
            }
            ours += bytes;
        }
        EXPECT_EQ(ours, file.pixels.data() + file.pixels.size()) << "no more and no fewer levels";
        engine->drop();
    }
}

// Small images whose levels were worked out by hand: alpha is the plain mean of the footprint; colour is
// weighted by alpha (a clear texel lends nothing), or plain where all is clear; an odd side shrinks by
// thirds; a level made from the one above weighs that level's texels by their own alpha.
struct HandWorkedLevel {
    const char* what;
    u32 width, height;
    std::vector<u32> texels;  // 0xAARRGGBB, row by row
    u32 level;
    std::vector<u32> expected;  // that level's texels, 0xAARRGGBB
};

const HandWorkedLevel handWorkedLevels[] = {
    {"colour weighted by alpha", 2, 2, {0xFFFF0000, 0x000000FF, 0x6600FF00, 0x00000000}, 1,
     {0x59B64900}},  // alpha (255 + 102) / 4 = 89.25; red 255 / 1.4 = 182.1; green 255 * 0.4 / 1.4 = 72.9
    {"all clear: the plain mean colour", 2, 2, {0x00C80000, 0x00000064, 0x00002800, 0x00000000}, 1,
     {0x00320A19}},  // red 200 / 4, green 40 / 4, blue 100 / 4
    {"an odd side in thirds", 3, 1, {0xFFF00000, 0x55007800, 0x000000FF}, 1,
     {0x71B41E00}},  // alpha (1 + 1/3) / 3 * 255 = 113.3; red 240 / (4/3) = 180; green 120 * (1/3) / (4/3) = 30
    {"a level from the one above", 4, 1, {0xFFFF0000, 0x00000000, 0x00000000, 0x00000000}, 2,
     {0x40FF0000}},  // level 1: (127.5, red 255), (0, black); level 2: alpha 63.75, red 255 (not 127.5)
};

TEST_F(Preload, MipmapLevelsHoldHandWorkedAverages) {
    for (const HandWorkedLevel& c : handWorkedLevels) {
        SCOPED_TRACE(c.what);
        video::IImage* image = stage.driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(c.width, c.height));
        for (u32 i = 0; i < c.texels.size(); ++i) image->setPixel(i % c.width, i / c.width, video::SColor(c.texels[i]));
        const std::string path = (fs::temp_directory_path() / ("quillmoor-hand-worked-" + std::to_string(getpid()) + ".png")).string();
        ASSERT_TRUE(stage.driver->writeImageToFile(image, path.c_str()));
        image->drop();
        CheckedFile file;
        const bool decoded = decodeImage(readBytes(path), file);
        fs::remove(path);
        ASSERT_TRUE(decoded);

        const u8* texel = file.pixels.data();  // blue, green, red, alpha
        u32 width = c.width, height = c.height;
        for (u32 n = 0; n < c.level; ++n) {
            texel += size_t(width) * height * 4;
            width = width > 1 ? width / 2 : 1;
            height = height > 1 ? height / 2 : 1;
        }
        ASSERT_EQ(size_t(width) * height, c.expected.size());
        for (u32 expected : c.expected) {
            const u32 got = video::SColor(texel[3], texel[2], texel[1], texel[0]).color;
            EXPECT_EQ(got, expected) << std::hex << "0xAARRGGBB: got 0x" << got << ", worked out 0x" << expected;
            texel += 4;
        }
    }
}

// A pattern finer than a level is averaged, not sampled: the grass's and street's distant levels keep
// the mean brightness of their full-size image, where one texel of each block would not.
TEST_F(Preload, SmallLevelsKeepTheImagesMeanColour) {
    for (const char* name : {grassTextureFile, streetTextureFile}) {
        SCOPED_TRACE(name);
        CheckedFile file;
        ASSERT_TRUE(decodeImage(readBytes(fs::path(testsupport::runFolder()) / name), file));
        f64 mean[3] = {0, 0, 0};
        const size_t texels = size_t(file.size.Width) * file.size.Height;
        for (size_t i = 0; i < texels; ++i)
            for (int c = 0; c < 3; ++c) mean[c] += file.pixels[i * 4 + c] / f64(texels);
        const u8* last = file.pixels.data() + file.pixels.size() - 4;  // the 1 by 1 level
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(last[c], mean[c], 1.0) << "channel " << c;
    }
}

TEST_F(Preload, DamagedImagesDoNotDecode) {
    for (const char* name : {titleTextureFile, gaiaTextureFile}) {
        const std::string png = readBytes(fs::path(testsupport::runFolder()) / name);
        for (const std::string& bytes : {png.substr(0, png.size() / 2), png.substr(0, 100), std::string(),
                                         png.substr(0, 33) + std::string(png.size() - 33, '\0')}) {
            CheckedFile file;
            EXPECT_FALSE(decodeImage(bytes, file)) << name << ", " << bytes.size() << " bytes";
            EXPECT_TRUE(file.pixels.empty());
        }
    }
    CheckedFile file;
    EXPECT_FALSE(decodeImage("\xFF\xD8\xFF\xD9", file)) << "a JPEG with no frame";
}

// A texture asked to leave out its largest levels is made from the level that many halvings down, with
// the levels below it; an image smaller than that keeps its 1 by 1 level; the others keep every level.
// On Burning's software renderer, whose textures, unlike the null driver's, know their size.
TEST_F(Preload, ATextureLeavesOutTheLargestLevelsItIsAskedTo) {
    struct Case {
        u32 asked, leftOut;
        core::dimension2d<u32> size;  // of the texture made from the 1024x1024 emblem
    };
    const Case cases[] = {{0, 0, {1024, 1024}}, {1, 1, {512, 512}}, {2, 2, {256, 256}}, {40, 10, {1, 1}}};
    CheckedFile decoded;
    ASSERT_TRUE(decodeImage(readBytes(fs::path(testsupport::runFolder()) / gaiaTextureFile), decoded));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked) + " levels asked");
        SIrrlichtCreationParameters params;
        params.DeviceType = EIDT_CONSOLE;
        params.DriverType = video::EDT_BURNINGSVIDEO;
        IrrlichtDevice* device = nullptr;
        withStdoutSilenced([&] { device = createDeviceEx(params); });
        ASSERT_NE(device, nullptr);
        testsupport::inFolder(testsupport::runFolder(), [&] {
            startPreload(0);
            leaveOutTopLevels(gaiaTextureFile, c.asked);
            leaveOutTopLevels("Textures/none.png", 3);  // no stage file: nothing to leave out
            installPreloadedTextures(device);
            EXPECT_EQ(topLevelsLeftOut(gaiaTextureFile), c.leftOut);
            video::ITexture* texture = device->getVideoDriver()->getTexture(gaiaTextureFile);
            ASSERT_EQ(texture->getOriginalSize(), c.size);
            // Its top level holds the pixels of the level it was made from.
            size_t offset = 0;
            for (u32 side = 1024; side > c.size.Width; side /= 2) offset += size_t(side) * side * 4;
            ASSERT_EQ(texture->getColorFormat(), video::ECF_A8R8G8B8);
            EXPECT_EQ(std::memcmp(texture->lock(video::ETLM_READ_ONLY), decoded.pixels.data() + offset,
                                  size_t(c.size.Width) * c.size.Height * 4), 0);
            texture->unlock();
            EXPECT_EQ(topLevelsLeftOut(drumTextureFile), 0u);
            EXPECT_EQ(device->getVideoDriver()->getTexture(drumTextureFile)->getOriginalSize(),
                      core::dimension2d<u32>(1024, 1024));
        });
        clearPreload();
        withStdoutSilenced([&] { device->drop(); });
    }
}

// With every model and texture emptied on the disk once the preload is done, the stage still has them.
TEST_F(Preload, BuildersFindEverythingReadyAndReadNothingMore) {
    const fs::path scratch = fs::temp_directory_path() / ("quillmoor-preload-" + std::to_string(getpid()));
    for (unsigned helpers : {0u, 2u}) {
        fs::remove_all(scratch);
        fs::copy(testsupport::runFolder(), scratch, fs::copy_options::recursive);
        SCOPED_TRACE(std::to_string(helpers) + " helper threads");
        testsupport::closeNullDevice();
        testsupport::openNullDevice();
        const u32 texturesBefore = stage.driver->getTextureCount();
        io::path titleName;
        testsupport::inFolder(scratch.string(), [&] {
            titleName = stage.device->getFileSystem()->getAbsolutePath(titleTextureFile);
            startPreload(helpers);
            finishPreload();
            for (const char* folder : {"Textures", "Models"})
                for (const fs::directory_entry& entry : fs::directory_iterator(folder)) fs::resize_file(entry, 0);
            installPreloadedTextures(stage.device);
            prepareShow();
        });
        EXPECT_NE(stage.heroNode, nullptr);
        EXPECT_NE(stage.treeNode, nullptr);
        for (video::ITexture* t : {stage.titleTexture, stage.partyTexture, stage.creditsTexture}) EXPECT_NE(t, nullptr);
        for (scene::ISceneNode* node : {(scene::ISceneNode*)stage.groundNode, (scene::ISceneNode*)stage.streetNode,
                                        (scene::ISceneNode*)stage.gaiaPanel1, (scene::ISceneNode*)stage.drumPanel2,
                                        (scene::ISceneNode*)stage.smokeSystem})
            EXPECT_NE(node->getMaterial(0).getTexture(0), nullptr);
        EXPECT_EQ(stage.driver->getTextureCount() - texturesBefore, std::size(textureFiles)) << "one per image, made once";
        // Named as a load from the disk names it, so that the builders' loads found these.
        EXPECT_STREQ(stage.titleTexture->getName().getPath().c_str(), titleName.c_str());
        clearPreload();
    }
    fs::remove_all(scratch);
}

}  // namespace
