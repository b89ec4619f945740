// Damaged and missing run-time files on the null device: the checks of models and JPEGs that stand
// before the engine's loaders, and a whole show built from a run folder with one file (or all of them)
// missing, truncated, scrambled, empty or replaced by a directory, which must lose only that file's
// object and still run to its end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "file_damage.h"
#include "null_show.h"
#include "stage/checked_load.h"
#include "stage/preload.h"
#include "stage/run_files.h"
#include "stage/stage.h"
#include "timeline/timeline.h"

namespace fs = std::filesystem;
using namespace irr;

using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

const u32 buildTime = 1000;     // ms on the device timer when the stage is built
const u32 frameStep = 100;      // ms between frames of the whole-show run

// A small model in the shape the engine's loader reads: a frame holding a skinned quad with normals,
// texture coordinates, two materials and vertex colours, and an animation of the frame.
const std::string wellFormedModel = R"(xof 0303txt 0032
template Vector {
 <3d82ab5e-62da-11cf-ab39-0020af71e433>
 FLOAT x; FLOAT y; FLOAT z;
}
Frame Root {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
  Mesh Quad {
    4;
    0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;;
    2;
    3;0,1,2;, 4;0,2,3,1;;
    MeshNormals { 1; 0;0;1;; 2; 3;0,0,0;, 4;0,0,0,0;; }
    MeshTextureCoords { 4; 0;0;, 1;0;, 1;1;, 0;1;; }
    MeshVertexColors { 1; 3;1.0;0.5;0.25;1.0;;; }
    MeshMaterialList {
      2; 2; 0, 1;;
      Material Red { 1.0;0.0;0.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }
      Material Blue { 0.0;0.0;1.0;1.0;; 2.5e1; 0.0;0.0;0.0;; 0.0;0.0;0.0;; TextureFilename { "none.png"; } }
    }
    XSkinMeshHeader { 1; 1; 1; }
    SkinWeights { "Root"; 2; 0, 3; 1.0, 0.5; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
  }
}
AnimationSet Wave {
  Animation {
    { Root }
    AnimationKey { 0; 2; 0;4;1,0,0,0;;, 10;4;0.7,0,0.7,0;;; }
    AnimationKey { 2; 1; 0;3;0,1,0;;; }
  }
}
)";

struct ModelFault {
    const char* what;
    const char* from;  // first occurrence in wellFormedModel
    const char* to;
};

// Each fault is one the engine's loader would follow outside its arrays, or into an unbounded
// allocation, or (for the last ones) a file it reads in a way that no longer matches the checked one.
const ModelFault modelFaults[] = {
    {"face index past the vertices", "3;0,1,2;,", "3;0,1,4;,"},
    {"polygon of two corners", "3;0,1,2;,", "2;0,1;,"},
    {"more faces than given", "2;\n    3;0,1,2;", "3;\n    3;0,1,2;"},
    {"vertex count beyond the file", "    4;\n    0;0;0;", "    4000000000;\n    0;0;0;"},
    {"vertex count missing a vertex", "    4;\n    0;0;0;", "    5;\n    0;0;0;"},
    {"normal index past the normals", "3;0,0,0;, 4;", "3;0,0,1;, 4;"},
    {"normal face with other corners", "3;0,0,0;, 4;0,0,0,0", "4;0,0,0,0;, 3;0,0,0"},
    {"more normal faces than faces", "0;0;1;; 2;", "0;0;1;; 3;"},
    {"more texture coordinates than vertices", "MeshTextureCoords { 4;", "MeshTextureCoords { 5;"},
    {"colour for a missing vertex", "MeshVertexColors { 1; 3;", "MeshVertexColors { 1; 4;"},
    {"material number past the materials", "0, 1;;", "0, 2;;"},
    {"declared materials not given", "2; 2; 0, 1;;", "9; 2; 0, 1;;"},
    {"material by reference", "Material Red { 1.0;0.0;0.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }", "{ Red }"},
    {"material missing a number", "Material Red { 1.0;0.0;0.0;1.0;; 0.0;", "Material Red { 1.0;0.0;0.0;;"},
    {"skin weight on a missing vertex", "2; 0, 3;", "2; 0, 7;"},
    {"weights missing from the skin", "1.0, 0.5; 1,0,0,0,", "1,0,0,0,"},
    {"animation key of unknown type", "AnimationKey { 2;", "AnimationKey { 5;"},
    {"rotation key with three values", "0;4;1,0,0,0;;,", "0;3;1,0,0;;,"},
    {"negative count", "MeshTextureCoords { 4;", "MeshTextureCoords { -4;"},
    {"letters in a number", "1;1;0;,", "1;x1;0;,"},
    {"unclosed mesh", "\n  }\n}\nAnimationSet", "\n}\nAnimationSet"},
    {"stray closing brace", "AnimationSet Wave {", "}\nAnimationSet Wave {"},
    {"brace inside a string", "\"none.png\"", "\"no{ne.png\""},
    {"vertex declaration data", "XSkinMeshHeader", "DeclData { 1; 2;0;3;0;; 1; 0;; }\n    XSkinMeshHeader"},
    {"binary format", "xof 0303txt 0032", "xof 0303bin 0032"},
    {"comment", "Frame Root {", "// the root\nFrame Root {"},
};

std::string withFault(const ModelFault& fault) {
    std::string model = wellFormedModel;
    const size_t at = model.find(fault.from);
    if (at == std::string::npos) ADD_FAILURE() << "fixture lacks: " << fault.from;
    return at == std::string::npos ? model : model.replace(at, std::string(fault.from).size(), fault.to);
}

TEST(ModelCheck, AcceptsTheFixtureAndTheEngineLoadsItAsChecked) {
    ASSERT_TRUE(xFileIsWellFormed(wellFormedModel));
    const fs::path file = fs::temp_directory_path() / ("quillmoor-model-" + std::to_string(getpid()) + ".x");
    writeBytes(file, wellFormedModel);
    testsupport::openNullDevice();
    scene::IAnimatedMesh* mesh = stage.smgr->getMesh(file.c_str());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getMesh(0)->getMeshBufferCount(), 2u) << "one buffer per material";
    u32 indices = 0;
    for (u32 b = 0; b < mesh->getMesh(0)->getMeshBufferCount(); ++b) indices += mesh->getMesh(0)->getMeshBuffer(b)->getIndexCount();
    EXPECT_EQ(indices, 9u) << "a triangle and a quad of two triangles";
    testsupport::closeNullDevice();
    fs::remove(file);
}

TEST(ModelCheck, RefusesEachFaultTheLoaderWouldTrust) {
    for (const ModelFault& fault : modelFaults) {
        SCOPED_TRACE(fault.what);
        EXPECT_FALSE(xFileIsWellFormed(withFault(fault)));
    }
}

TEST(ModelCheck, AcceptsTheGeneratedModelsAndRefusesEveryShorterCutOfThem) {
    for (const char* name : modelFiles) {
        SCOPED_TRACE(name);
        const std::string model = readBytes(fs::path(testsupport::runFolder()) / name);
        ASSERT_TRUE(xFileIsWellFormed(model));
        EXPECT_FALSE(xFileIsWellFormed(damage::truncatedToHalf(model)));
        EXPECT_FALSE(xFileIsWellFormed(damage::scrambledFromMiddle(model)));
        // A cut inside an object leaves it open; these hundred cuts all fall inside one.
        for (size_t i = 0; i < 100; ++i) {
            const size_t cut = model.size() * i / 100;
            EXPECT_FALSE(xFileIsWellFormed(model.substr(0, cut))) << cut;
        }
    }
}

// A JPEG of our own run folder, and the byte offsets of its marker segments.
std::string smallJpeg() { return readBytes(fs::path(testsupport::runFolder()) / smokeTextureFile); }

size_t findMarker(const std::string& jpeg, unsigned char marker) {
    return jpeg.find(std::string{char(0xFF), char(marker)});
}

TEST(JpegCheck, AcceptsTheGeneratedJpegsAndRefusesEveryTruncation) {
    for (const char* name : jpegFiles)
        EXPECT_TRUE(jpegIsWellFormed(readBytes(fs::path(testsupport::runFolder()) / name))) << name;
    const std::string jpeg = smallJpeg();
    for (size_t cut = 0; cut < jpeg.size(); ++cut) EXPECT_FALSE(jpegIsWellFormed(jpeg.substr(0, cut))) << cut;
}

struct JpegFault {
    const char* what;
    unsigned char marker;  // the segment changed
    size_t offset;         // from the segment's marker
    std::vector<unsigned char> bytes;
};

const JpegFault jpegFaults[] = {
    {"segment length past the end", 0xE0, 2, {0xFF, 0xF0}},
    {"segment length below its own field", 0xE0, 2, {0x00, 0x01}},
    {"Huffman counts beyond the segment", 0xC4, 5, {0xFF}},
    {"quantisation table of 16-bit entries", 0xDB, 4, {0x10}},
    {"picture wider than any texture", 0xC0, 7, {0xFF, 0xFF}},
    {"picture of no height", 0xC0, 5, {0x00, 0x00}},
    {"frame header with another component count", 0xC0, 9, {0x04}},
    {"scan header with another component count", 0xDA, 4, {0x02}},
    {"no start-of-image marker", 0xD8, 1, {0xD9}},
    {"end marker lost", 0xD9, 1, {0x00}},
};

TEST(JpegCheck, RefusesEachFaultThatWouldTakeLibjpegOutsideTheFile) {
    const std::string jpeg = smallJpeg();
    for (const JpegFault& fault : jpegFaults) {
        SCOPED_TRACE(fault.what);
        std::string damaged = jpeg;
        const size_t at = fault.marker == 0xD9 ? jpeg.size() - 2 : findMarker(jpeg, fault.marker);
        ASSERT_NE(at, std::string::npos);
        for (size_t i = 0; i < fault.bytes.size(); ++i) damaged[at + fault.offset + i] = char(fault.bytes[i]);
        EXPECT_FALSE(jpegIsWellFormed(damaged));
    }
}

// What each run-time file that the stage loads gives the show, so that a test can see it is there.
struct Product {
    const char* file;
    bool (*present)();
};

bool textured(scene::ISceneNode* node) { return node->getMaterial(0).getTexture(0) != nullptr; }

const Product products[] = {
    {heroModelFile, [] { return stage.heroNode != nullptr; }},
    {treeModelFile, [] { return stage.treeNode != nullptr; }},
    {titleTextureFile, [] { return stage.titleTexture != nullptr; }},
    {partyTextureFile, [] { return stage.partyTexture != nullptr; }},
    {creditsTextureFile, [] { return stage.creditsTexture != nullptr; }},
    {grassTextureFile, [] { return textured(stage.groundNode); }},
    {streetTextureFile, [] { return textured(stage.streetNode); }},
    {gaiaTextureFile, [] { return textured(stage.gaiaPanel1) && textured(stage.gaiaPanel2); }},
    {drumTextureFile, [] { return textured(stage.drumPanel1) && textured(stage.drumPanel2); }},
    {smokeTextureFile, [] { return textured(stage.smokeSystem); }},
};

enum class Damage { missing, truncated, scrambled, empty, directory };
const char* const damageNames[] = {"Missing", "Truncated", "Scrambled", "Empty", "Directory"};

// How the show meets its files: straight from the disk as each builder loads them, or read, checked
// and decoded ahead by the preload, as the show itself does.
enum class Loading { byBuilders, preloaded };

struct DamagedFolder {
    Damage damage;
    const char* file;  // null: every file at once
    Loading loading;
};

void damageFile(const fs::path& path, Damage damage) {
    const std::string bytes = readBytes(path);
    fs::remove(path);
    if (damage == Damage::truncated) writeBytes(path, damage::truncatedToHalf(bytes));
    if (damage == Damage::scrambled) writeBytes(path, damage::scrambledFromMiddle(bytes));
    if (damage == Damage::empty) writeBytes(path, "");
    if (damage == Damage::directory) fs::create_directory(path);
}

// A private copy of the run folder with the chosen damage, removed when it goes out of scope.
struct ScratchRunFolder {
    explicit ScratchRunFolder(const DamagedFolder& d)
        : path(fs::temp_directory_path() / ("quillmoor-bad-" + std::to_string(getpid()))) {
        fs::remove_all(path);
        fs::copy(testsupport::runFolder(), path, fs::copy_options::recursive);
        for (const Product& p : products)
            if (!d.file || std::string(d.file) == p.file) damageFile(path / p.file, d.damage);
    }
    ~ScratchRunFolder() { fs::remove_all(path); }
    fs::path path;
};

class ShowWithDamagedFile : public ::testing::TestWithParam<DamagedFolder> {
protected:
    void SetUp() override { testsupport::openNullDevice(buildTime); }
    void TearDown() override { testsupport::closeNullDevice(); }
};

// A file that is truncated and happens to stay loadable would keep its object; only ours are known
// not to (PNG and JPEG halves fail to decode, and the model check refuses open objects).
// The files our own checks stand before: a refused one is named once on stderr; a missing one is not.
bool checkedByUs(const char* file) {
    const std::string name = file;
    return name.size() > 4 && (name.substr(name.size() - 2) == ".X" || name.substr(name.size() - 4) == ".jpg");
}

void buildStageAsTheShowDoes(Loading loading) {
    if (loading == Loading::byBuilders) return buildStage();
    startPreload(2);
    installPreloadedTextures();
    buildStage();
}

TEST_P(ShowWithDamagedFile, LosesOnlyThatFilesObjectAndRunsToTheEnd) {
    const DamagedFolder d = GetParam();
    ScratchRunFolder folder(d);
    ::testing::internal::CaptureStderr();
    testsupport::inFolder(folder.path.string(), [&] { buildStageAsTheShowDoes(d.loading); });
    const std::string said = ::testing::internal::GetCapturedStderr();
    clearPreload();
    for (const Product& p : products) {
        SCOPED_TRACE(p.file);
        const bool damaged = !d.file || std::string(d.file) == p.file;
        EXPECT_EQ(p.present(), !damaged);
        size_t lines = 0;
        for (size_t at = said.find(std::string(p.file) + " is "); at != std::string::npos;
             at = said.find(std::string(p.file) + " is ", at + 1))
            ++lines;
        EXPECT_EQ(lines, damaged && checkedByUs(p.file) && d.damage != Damage::missing ? 1u : 0u) << said;
    }
    testsupport::inFolder(folder.path.string(), [] { testsupport::runWholeShow(frameStep); });
    EXPECT_TRUE(timeline.quitRequested) << "the show ends by itself";
}

std::vector<DamagedFolder> everyDamage() {
    std::vector<DamagedFolder> cases;
    for (Loading loading : {Loading::byBuilders, Loading::preloaded})
        for (Damage damage : {Damage::missing, Damage::truncated, Damage::scrambled, Damage::empty, Damage::directory}) {
            for (const Product& p : products) cases.push_back({damage, p.file, loading});
            cases.push_back({damage, nullptr, loading});
        }
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<DamagedFolder>& info) {
    std::string name = damageNames[int(info.param.damage)];
    std::string file = info.param.file ? fs::path(info.param.file).stem().string() : "Everything";
    for (char& c : file)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name + "_" + file + (info.param.loading == Loading::preloaded ? "_Preloaded" : "");
}

INSTANTIATE_TEST_SUITE_P(RunFolders, ShowWithDamagedFile, ::testing::ValuesIn(everyDamage()), caseName);

}  // namespace
