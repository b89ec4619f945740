// The preload's textures on the OpenGL driver, in a window of the X server the test runs in (ctest runs it
// under its own Xvfb): the engine's copies are given back to the system, and the driver still draws the
// pixels the files hold.
#include <gtest/gtest.h>
#include <GL/gl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "file_bytes.h"
#include "null_show.h"
#include "loading/checked_file.h"
#include "loading/preload.h"
#include "loading/run_files.h"

using namespace irr;

namespace {

const core::dimension2d<u32> windowSize(512, 512);  // pixels: the grass texture's own size, drawn 1:1

// How many whole pages inside the bytes [data, data + bytes) are resident.
size_t residentPages(const void* data, size_t bytes) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (uintptr_t(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(data) + bytes) & ~(page - 1);
    if (end <= begin) return 0;
    std::vector<unsigned char> resident((end - begin) / page);
    EXPECT_EQ(mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()), 0);
    size_t count = 0;
    for (unsigned char r : resident) count += r & 1;
    return count;
}

// One device for both tests: a second window opened just after the first has gone can fail to open on a
// busy machine.
class GlTextures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::withStdoutSilenced(
            [&] { device = createDevice(video::EDT_OPENGL, windowSize, 32, false, false, false); });
    }
    static void TearDownTestSuite() {
        if (device) device->drop();
        device = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(device, nullptr) << "no OpenGL window on this display";
        driver = device->getVideoDriver();
    }
    void TearDown() override {
        clearPreload();
        driver->removeAllTextures();
    }
    static IrrlichtDevice* device;
    video::IVideoDriver* driver = nullptr;
};
IrrlichtDevice* GlTextures::device = nullptr;

// A copy kept would hold every page of every texture's top level: 27 MB at 1920x1080.
TEST_F(GlTextures, TheEnginesCopiesAreGivenBackOnceMade) {
    testsupport::inFolder(testsupport::runFolder(), [&] {
        startPreload(0);
        installPreloadedTextures(device);
        for (const char* name : textureFiles) {
            SCOPED_TRACE(name);
            video::ITexture* texture = driver->getTexture(name);
            ASSERT_NE(texture, nullptr);
            const void* copy = texture->lock(video::ETLM_READ_ONLY);
            const size_t bytes = size_t(texture->getPitch()) * texture->getSize().Height;
            EXPECT_EQ(residentPages(copy, bytes), 0u) << "of " << bytes / size_t(sysconf(_SC_PAGESIZE)) << " pages";
            texture->unlock();
        }
    });
}

// The driver's copy is what is drawn: the grass, drawn texel for texel, reads back as the file decodes.
TEST_F(GlTextures, TheDriverStillDrawsTheFilesPixels) {
    testsupport::inFolder(testsupport::runFolder(), [&] {
        startPreload(0);
        installPreloadedTextures(device);
        video::ITexture* grass = driver->getTexture(grassTextureFile);
        ASSERT_NE(grass, nullptr);
        ASSERT_EQ(grass->getOriginalSize(), windowSize);
        driver->beginScene(true, true, video::SColor(255, 0, 0, 0));
        driver->draw2DImage(grass, core::position2d<s32>(0, 0));
        std::vector<u8> drawn(size_t(windowSize.Width) * windowSize.Height * 4);
        glReadPixels(0, 0, GLsizei(windowSize.Width), GLsizei(windowSize.Height), GL_BGRA, GL_UNSIGNED_BYTE,
                     drawn.data());
        driver->endScene();

        CheckedFile file;
        ASSERT_TRUE(decodeImage(testsupport::readBytes(grassTextureFile), file));
        const size_t row = size_t(windowSize.Width) * 4;
        size_t differing = 0;
        for (u32 y = 0; y < windowSize.Height; ++y)  // GL reads bottom-up
            for (size_t i = 0; i < row; ++i)
                differing += drawn[(windowSize.Height - 1 - y) * row + i] != file.pixels[y * row + i];
        EXPECT_EQ(differing, 0u);
    });
}

}  // namespace
