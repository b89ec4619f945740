// Models and JPEGs written by other tools, from Debian's packages (assimp-testmodels and
// libirrlicht-doc): each through our check and, where the check lets it through, through the engine
// itself on the null device, which must then load it. A file the check calls unsupported must be one
// the engine also refuses, cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "null_show.h"
#include "loading/file_check.h"
#include "stage/stage.h"

namespace fs = std::filesystem;
using namespace irr;

namespace {

const char* const assimpModels = "/usr/share/assimp/models";
const char* const irrlichtMedia = "/usr/share/doc/libirrlicht-dev";

using testsupport::readBytes;

struct RealModel {
    const char* path;  // under assimpModels
    const char* writer;
    Verdict verdict;
    const char* why;  // part of the reason, for a refused file
};

const RealModel realModels[] = {
    {"X/test.x", "Maya exporter", Verdict::wellFormed, ""},
    {"X/TestFormatDetection", "Maya exporter (test.x without its name)", Verdict::wellFormed, ""},
    {"X/anim_test.x", "Maya exporter, skinned and animated", Verdict::wellFormed, ""},
    {"X/kwxport_test_cubewithvcolors.x", "kW X-port (3ds Max)", Verdict::wellFormed, ""},
    {"X/BCN_Epileptic.X", "kW X-port, three skinned meshes", Verdict::wellFormed, ""},
    {"X/Testwuson.X", "kW X-port, skinned", Verdict::wellFormed, ""},
    {"X/fromtruespace_bin32.x", "trueSpace, binary 03.02", Verdict::wellFormed, ""},
    {"X/test_cube_binary.x", "DirectX tools, binary", Verdict::wellFormed, ""},
    {"X/test_cube_text.x", "DirectX tools, text with templates", Verdict::wellFormed, ""},
    {"X/test_cube_compressed.x", "DirectX tools, MSZIP-compressed", Verdict::unsupported, "compressed"},
    {"X/OV_GetNextToken", "DirectX tools, compressed", Verdict::unsupported, "compressed"},
    {"invalid/empty.x", "assimp's empty-file case", Verdict::damaged, "not a .X file"},
};

class RealFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::is_directory(assimpModels)) << "tools/setup.sh installs assimp-testmodels";
        ASSERT_TRUE(fs::is_directory(irrlichtMedia)) << "tools/setup.sh installs libirrlicht-doc";
        testsupport::openNullDevice();
    }
    void TearDown() override { testsupport::closeNullDevice(); }
};

// A loaded mesh whose every index names one of its buffer's vertices.
void expectWholeMesh(scene::IAnimatedMesh* mesh) {
    ASSERT_NE(mesh, nullptr) << "the engine does not load a file the check takes";
    scene::IMesh* frame = mesh->getMesh(0);
    ASSERT_GT(frame->getMeshBufferCount(), 0u);
    for (u32 b = 0; b < frame->getMeshBufferCount(); ++b) {
        const scene::IMeshBuffer* buffer = frame->getMeshBuffer(b);
        for (u32 i = 0; i < buffer->getIndexCount(); ++i)
            ASSERT_LT(buffer->getIndices()[i], buffer->getVertexCount()) << "buffer " << b;
    }
}

TEST_F(RealFiles, ModelsAreTakenUnlessTheEngineCannotReadThem) {
    for (const RealModel& m : realModels) {
        const fs::path path = fs::path(assimpModels) / m.path;
        SCOPED_TRACE(std::string(m.path) + ", " + m.writer);
        const FileVerdict verdict = checkXFile(readBytes(path));
        EXPECT_EQ(verdict.verdict, m.verdict) << verdict.why;
        EXPECT_NE(verdict.why.find(m.why), std::string::npos) << verdict.why;
        // The engine reads by extension; the copy gives the extensionless files one.
        const fs::path copy = fs::temp_directory_path() / ("quillmoor-real-" + path.filename().string() + ".x");
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
        if (verdict.verdict == Verdict::wellFormed) expectWholeMesh(stage.smgr->getMesh(copy.c_str()));
        if (verdict.verdict == Verdict::unsupported) {
            EXPECT_EQ(stage.smgr->getMesh(copy.c_str()), nullptr);
        }
        fs::remove(copy);
    }
}

// JPEGs that no one of our tests made: the engine's documentation pictures and the textures of
// assimp's test models. Each is taken, and the engine decodes it.
std::vector<fs::path> realJpegs() {
    std::vector<fs::path> found;
    for (const char* root : {irrlichtMedia, assimpModels})
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
            std::string ext = e.path().extension().string();
            for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (ext == ".jpg" || ext == ".jpeg") found.push_back(e.path());
        }
    return found;
}

TEST_F(RealFiles, JpegsAreTakenAndDecoded) {
    const std::vector<fs::path> jpegs = realJpegs();
    ASSERT_GE(jpegs.size(), 80u) << "both packages' pictures are there";
    for (const fs::path& path : jpegs) {
        SCOPED_TRACE(path.string());
        const FileVerdict verdict = checkJpeg(readBytes(path));
        ASSERT_EQ(verdict.verdict, Verdict::wellFormed) << verdict.why;
        video::IImage* image = stage.driver->createImageFromFile(path.c_str());
        ASSERT_NE(image, nullptr) << "the engine does not decode a JPEG the check takes";
        EXPECT_GT(image->getDimension().getArea(), 0u);
        image->drop();
    }
}

}  // namespace
