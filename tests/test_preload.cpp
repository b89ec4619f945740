// The files read ahead: images decode to the very pixels and mipmap levels the engine would make of
// them, and a stage built after the preload finds everything it needs without reading the disk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "file_bytes.h"
#include "null_show.h"
#include "loading/preload.h"
#include "loading/run_files.h"
#include "stage/stage.h"

namespace fs = std::filesystem;
using namespace irr;

namespace {

using testsupport::readBytes;

class Preload : public ::testing::Test {
protected:
    void SetUp() override { testsupport::openNullDevice(); }
    void TearDown() override {
        clearPreload();
        testsupport::closeNullDevice();
    }
};

// The engine's texture of an image keeps it as A8R8G8B8 and samples every mipmap level from it.
TEST_F(Preload, ImagesDecodeToThePixelsAndMipmapsTheEngineMakes) {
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

        const u8* ours = file.pixels.data();
        u32 width = file.size.Width, height = file.size.Height;
        std::vector<u8> level(size_t(width) * height * 4);
        for (u32 n = 0;; ++n) {
            engine->copyToScaling(level.data(), width, height, video::ECF_A8R8G8B8);
            const size_t bytes = size_t(width) * height * 4;
            ASSERT_LE(ours + bytes, file.pixels.data() + file.pixels.size()) << "level " << n;
            EXPECT_EQ(std::memcmp(ours, level.data(), bytes), 0) << "level " << n;
            ours += bytes;
            if (width == 1 && height == 1) break;
            width = width > 1 ? width / 2 : 1;
            height = height > 1 ? height / 2 : 1;
        }
        EXPECT_EQ(ours, file.pixels.data() + file.pixels.size()) << "no more and no fewer levels";
        engine->drop();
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
