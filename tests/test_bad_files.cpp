// Damaged and missing run-time files on the null device: the checks of models and JPEGs that stand
// before the engine's loaders, and a whole show built from a run folder with one file (or all of them)
// missing, truncated, scrambled, empty or replaced by a directory, which must lose only that file's
// object and still run to its end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "file_damage.h"
#include "null_show.h"
#include "loading/file_check.h"
#include "loading/load.h"
#include "loading/preload.h"
#include "loading/run_files.h"
#include "stage/stage.h"
#include "timeline/timeline.h"

namespace fs = std::filesystem;
using namespace irr;

using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

bool xFileIsWellFormed(const std::string& bytes) { return checkXFile(bytes).verdict == Verdict::wellFormed; }
bool jpegIsWellFormed(const std::string& bytes) { return checkJpeg(bytes).verdict == Verdict::wellFormed; }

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

// An edit of the fixture: the first occurrence of from becomes to (every occurrence, when all is set;
// an empty from appends to, a null to ends the file after from), then the same for a second pair.
struct ModelEdit {
    const char* what;
    const char* from;
    const char* to;
    const char* why;  // part of the reason given for a refused file
    bool all = false;
    const char* from2 = nullptr;
    const char* to2 = nullptr;
};

// Each fault is one the engine's loader would follow outside its arrays or into an unbounded
// allocation, or one at which it stops half-way and then builds meshes from what it half read.
const ModelEdit modelFaults[] = {
    {"face index past the vertices", "3;0,1,2;,", "3;0,1,4;,", "face corner past the vertices"},
    {"polygon of two corners", "3;0,1,2;,", "2;0,1;,", "fewer than 3 corners"},
    {"more faces than given", "2;\n    3;0,1,2;", "3;\n    3;0,1,2;", "fewer than 3 corners"},
    {"vertex count beyond the file", "    4;\n    0;0;0;", "    4000000000;\n    0;0;0;", "more than the file holds"},
    {"vertex count missing a vertex", "    4;\n    0;0;0;", "    5;\n    0;0;0;", "fewer than 3 corners"},
    {"normal index past the normals", "3;0,0,0;, 4;", "3;0,0,1;, 4;", "normal index past the normals"},
    {"normal face with other corners", "3;0,0,0;, 4;0,0,0,0", "4;0,0,0,0;, 3;0,0,0", "normal faces unlike the faces"},
    {"more normal faces than faces", "0;0;1;; 2;", "0;0;1;; 3;", "more normal faces than faces"},
    {"more texture coordinates than vertices", "MeshTextureCoords { 4;", "MeshTextureCoords { 5;", "more texture coordinates"},
    {"colour for a missing vertex", "MeshVertexColors { 1; 3;", "MeshVertexColors { 1; 4;", "vertex colour past the vertices"},
    {"colour far out of range", "3;1.0;0.5;", "3;1e30;0.5;", "colour component out of range"},
    {"material number past the materials", "0, 1;;", "0, 2;;", "face material number past the materials"},
    {"material by reference to none declared", "Material Red { 1.0;0.0;0.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }",
     "{ Red }", "face material number past the materials"},
    {"material missing a number", "Material Red { 1.0;0.0;0.0;1.0;; 0.0;", "Material Red { 1.0;0.0;0.0;;",
     "face material number past the materials"},
    {"skin weights on a mesh without faces", "    2;\n    3;0,1,2;, 4;0,2,3,1;;", "    0;;",
     "skin weights on a mesh without faces", false, "MeshNormals { 1; 0;0;1;; 2; 3;0,0,0;, 4;0,0,0,0;; }", ""},
    // Found by fuzzing: the engine moves a weight it cannot place to the first buffer's first vertex.
    {"skin weight on an unused vertex, and no face of the first material",
     "3;0,1,2;, 4;0,2,3,1;;\n    MeshNormals { 1; 0;0;1;; 2; 3;0,0,0;, 4;0,0,0,0;; }",
     "3;0,1,2;, 3;0,2,1;;\n    MeshNormals { 1; 0;0;1;; 2; 3;0,0,0;, 3;0,0,0;; }", "no face of its first material",
     false, "0, 1;;", "1, 1;;"},
    {"weights missing from the skin", "1.0, 0.5; 1,0,0,0,", "1,0,0,0,", "no closing brace in SkinWeights"},
    {"animation key of unknown type", "AnimationKey { 2;", "AnimationKey { 5;", "unknown type"},
    {"rotation key with three values", "0;4;1,0,0,0;;,", "0;3;1,0,0;;,", "wrong length"},
    {"animation key time past the frame counter", "10;4;", "4000000000;4;", "key time past"},
    {"negative count", "MeshTextureCoords { 4;", "MeshTextureCoords { -4;", "negative or fractional count"},
    {"unclosed mesh", "\n  }\n}\nAnimationSet", "\n}\nAnimationSet", "ends inside Frame"},
    {"vertex declaration data shorter than the vertices", "XSkinMeshHeader",
     "DeclData { 1; 2;0;3;0;; 1; 0; }\n    XSkinMeshHeader", "declaration data shorter"},
    {"vertex format data shorter than the vertices", "XSkinMeshHeader",
     "FVFData { 258; 2; 0, 0; }\n    XSkinMeshHeader", "format data shorter"},
    {"frame inside itself", "  Mesh Quad {", "  Frame Root { }\n  Mesh Quad {", "frame name \"Root\" twice"},
    {"file ending in a number", "0;0;0;, 1", nullptr, "ends inside a number"},
    {"file ending in a slash", "", "/", "ends inside a comment"},
    {"binary header over text", "xof 0303txt 0032", "xof 0303bin 0032", "unknown binary token"},
    {"no mesh", "  Mesh Quad {", "  Unknown Quad {", "holds no mesh"},
};

// Edits that other tools' files show, and that the engine reads as it reads the fixture.
const ModelEdit wellFormedVariants[] = {
    {"comment line", "Frame Root {", "// the root\nFrame Root {", ""},
    {"hash comment", "Frame Root {", "# the root\nFrame Root {", ""},
    {"comment after a token", "    4;\n", "    4; // vertices, with ; and { in the comment\n", ""},
    {"carriage returns only", "\n", "\r", "", true},
    {"names with a colon", "Root", "Bip01:Root", "", true},
    {"names with a leading digit", "Root", "01Root", "", true},
    {"names in UTF-8", "Root", "R\xc3\xb6\xc3\xb6t", "", true},
    {"explicit plus sign", "0;0;0;, 1;0;0;", "+0.0;0;0;, 1;0;0;", ""},
    {"letters before a number", "1;1;0;,", "1;x1;0;,", ""},
    {"64-bit float size", "xof 0303txt 0032", "xof 0303txt 0064", ""},
    {"stray closing brace between objects", "AnimationSet Wave {", "}\nAnimationSet Wave {", ""},
    {"brace inside a texture name", "\"none.png\"", "\"no{ne.png\"", ""},
    {"top-level material and a reference to it", "Material Red { 1.0;0.0;0.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }",
     "{ Red }", "", false, "Frame Root {", "Material Red { 1.0;0.0;0.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }\nFrame Root {"},
    {"fewer materials declared than given", "2; 2; 0, 1;;", "1; 2; 0, 1;;", ""},
    {"more materials declared than given", "2; 2; 0, 1;;", "9; 2; 0, 1;;", ""},
    {"polygon of 256 corners", "    2;\n    3;0,1,2;, 4;0,2,3,1;;",
     "    3;\n    3;0,1,2;, 4;0,2,3,1;, 256;0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,"
     "1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,"
     "2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,"
     "3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,"
     "0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,"
     "1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3;;", ""},
    {"skin weight on a vertex no face uses", "2; 0, 3;", "2; 0, 7;", ""},
    {"vertex declaration data", "XSkinMeshHeader",
     "DeclData { 1; 1;0;5;0;; 8; 0,0,0,0,0,0,0,0; }\n    XSkinMeshHeader", ""},
    {"vertex format data with a second set", "XSkinMeshHeader",
     "FVFData { 258; 8; 0,0,0,0,0,0,0,0; }\n    XSkinMeshHeader", ""},
    {"a frame declared after a skin weight named it", "SkinWeights { \"Root\";", "SkinWeights { \"Bone\";", "",
     false, "AnimationSet Wave {", "Frame Top { Frame Bone { } }\nAnimationSet Wave {"},
};

void replaceIn(std::string& model, const std::string& from, const std::string& to, bool all) {
    if (from.empty()) {
        model += to;
        return;
    }
    size_t at = model.find(from);
    if (at == std::string::npos) ADD_FAILURE() << "fixture lacks: " << from;
    for (; at != std::string::npos; at = all ? model.find(from, at + to.size()) : std::string::npos)
        model.replace(at, from.size(), to);
}

std::string withEdit(const ModelEdit& edit) {
    std::string model = wellFormedModel;
    if (!edit.to) return model.substr(0, model.find(edit.from) + std::string(edit.from).size());
    replaceIn(model, edit.from, edit.to, edit.all);
    if (edit.from2) replaceIn(model, edit.from2, edit.to2, false);
    return model;
}

// The engine's mesh for a model, through a file of its own, on an open null device; the caller drops
// it. It leaves the engine's cache, so that the next model of the same file name is read afresh.
scene::IAnimatedMesh* engineMesh(const std::string& model) {
    const fs::path file = fs::temp_directory_path() / ("quillmoor-model-" + std::to_string(getpid()) + ".x");
    writeBytes(file, model);
    scene::IAnimatedMesh* mesh = stage.smgr->getMesh(file.c_str());
    if (mesh) {
        mesh->grab();
        stage.smgr->getMeshCache()->removeMesh(mesh);
    }
    fs::remove(file);
    return mesh;
}

u32 indexCount(scene::IMesh* mesh) {
    u32 indices = 0;
    for (u32 b = 0; b < mesh->getMeshBufferCount(); ++b) indices += mesh->getMeshBuffer(b)->getIndexCount();
    return indices;
}

TEST(ModelCheck, AcceptsTheFixtureAndTheEngineLoadsItAsChecked) {
    ASSERT_TRUE(xFileIsWellFormed(wellFormedModel));
    testsupport::openNullDevice();
    scene::IAnimatedMesh* mesh = engineMesh(wellFormedModel);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getMesh(0)->getMeshBufferCount(), 2u) << "one buffer per material";
    EXPECT_EQ(indexCount(mesh->getMesh(0)), 9u) << "a triangle and a quad of two triangles";
    mesh->drop();
    testsupport::closeNullDevice();
}

TEST(ModelCheck, RefusesEachFaultTheLoaderWouldTrustAndSaysWhy) {
    for (const ModelEdit& fault : modelFaults) {
        SCOPED_TRACE(fault.what);
        const FileVerdict verdict = checkXFile(withEdit(fault));
        EXPECT_EQ(verdict.verdict, Verdict::damaged);
        EXPECT_NE(verdict.why.find(fault.why), std::string::npos) << verdict.why;
    }
}

TEST(ModelCheck, TakesWellFormedVariantsAndTheEngineLoadsEach) {
    testsupport::openNullDevice();
    for (const ModelEdit& variant : wellFormedVariants) {
        SCOPED_TRACE(variant.what);
        const std::string model = withEdit(variant);
        const FileVerdict verdict = checkXFile(model);
        EXPECT_EQ(verdict.verdict, Verdict::wellFormed) << verdict.why;
        scene::IAnimatedMesh* mesh = engineMesh(model);
        ASSERT_NE(mesh, nullptr);
        EXPECT_GE(indexCount(mesh->getMesh(0)), 9u);
        mesh->drop();
    }
    testsupport::closeNullDevice();
}

// Found by fuzzing: the engine's string comparisons stop at a zero byte, so it reads a keyword with
// zero bytes after it as the keyword; so must the check.
TEST(ModelCheck, ReadsAKeywordFollowedByZeroBytesAsTheEngineDoes) {
    std::string model = wellFormedModel;
    model.insert(model.find("MeshMaterialList") + 16, std::string("\0\0", 2));
    testsupport::openNullDevice();
    EXPECT_EQ(checkXFile(model).verdict, Verdict::wellFormed);
    scene::IAnimatedMesh* mesh = engineMesh(model);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getMesh(0)->getMeshBufferCount(), 2u) << "the engine read the material list";
    mesh->drop();
    testsupport::closeNullDevice();
    model.replace(model.find("0, 1;;"), 6, "0, 2;;");
    EXPECT_NE(checkXFile(model).why.find("face material number past the materials"), std::string::npos);
}

TEST(ModelCheck, CallsACompressedFileUnsupported) {
    for (const char* format : {"tzip", "bzip"}) {
        std::string model = wellFormedModel;
        model.replace(8, 4, format);
        const FileVerdict verdict = checkXFile(model);
        EXPECT_EQ(verdict.verdict, Verdict::unsupported) << format;
        EXPECT_EQ(verdict.why, "is a compressed .X file");
    }
}

// The engine loads the textures a model names by itself, from beside the model among other places.
TEST(ModelCheck, RefusesAModelWhoseJpegTextureIsDamagedAndTakesItWhenSound) {
    const fs::path folder = fs::temp_directory_path() / ("quillmoor-textured-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::string model = wellFormedModel;
    model.replace(model.find("none.png"), 8, "skin.jpg");
    writeBytes(folder / "model.x", model);
    const std::string jpeg = readBytes(fs::path(testsupport::runFolder()) / smokeTextureFile);
    testsupport::openNullDevice();
    writeBytes(folder / "skin.jpg", damage::truncatedToHalf(jpeg));
    EXPECT_EQ(loadModel(stage.device, (folder / "model.x").c_str()), nullptr);
    writeBytes(folder / "skin.jpg", jpeg);
    EXPECT_NE(loadModel(stage.device, (folder / "model.x").c_str()), nullptr);
    testsupport::closeNullDevice();
    fs::remove_all(folder);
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
    {"marker libjpeg does not know", 0xE0, 1, {0xC8}},
    {"quantisation table number past the four", 0xDB, 4, {0x04}},
    {"Huffman table number past the four", 0xC4, 4, {0x14}},
};

TEST(JpegCheck, RefusesEachDamageThatLibjpegWouldReadPastOrStopAt) {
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

// A JPEG as the engine's own writer makes it, of the given size.
std::string engineJpeg(u32 width, u32 height) {
    video::IImage* image = stage.driver->createImage(video::ECF_R8G8B8, core::dimension2d<u32>(width, height));
    image->fill(video::SColor(255, 90, 140, 200));
    const fs::path file = fs::temp_directory_path() / ("quillmoor-wide-" + std::to_string(getpid()) + ".jpg");
    EXPECT_TRUE(stage.driver->writeImageToFile(image, file.c_str(), 90));
    image->drop();
    const std::string bytes = readBytes(file);
    fs::remove(file);
    return bytes;
}

// A CMYK picture from ImageMagick, which stores it as YCCK (Adobe colour transform 2).
std::string ycckJpeg() {
    const fs::path file = fs::temp_directory_path() / ("quillmoor-cmyk-" + std::to_string(getpid()) + ".jpg");
    const std::string command = "convert -size 64x48 gradient:red-blue -colorspace CMYK " + file.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << "tools/setup.sh installs imagemagick";
    const std::string bytes = readBytes(file);
    fs::remove(file);
    return bytes;
}

// The engine's decoded picture of a JPEG, through a file of its own, or an empty size.
core::dimension2d<u32> engineDecodes(const std::string& jpeg) {
    const fs::path file = fs::temp_directory_path() / ("quillmoor-decode-" + std::to_string(getpid()) + ".jpg");
    writeBytes(file, jpeg);
    video::IImage* image = stage.driver->createImageFromFile(file.c_str());
    fs::remove(file);
    if (!image) return {0, 0};
    const core::dimension2d<u32> size = image->getDimension();
    image->drop();
    return size;
}

struct JpegCase {
    const char* what;
    std::string bytes;
    Verdict verdict;
    const char* why;
    bool safeForTheEngine;
    core::dimension2d<u32> decoded;  // by the engine; empty when it fails, cleanly
};

std::vector<JpegCase> jpegCases() {
    const std::string jpeg = smallJpeg();
    const size_t quant = findMarker(jpeg, 0xDB), frame = findMarker(jpeg, 0xC0);
    const u32 width = (u8(jpeg[frame + 7]) << 8) | u8(jpeg[frame + 8]), height = (u8(jpeg[frame + 5]) << 8) | u8(jpeg[frame + 6]);
    const size_t scan = findMarker(jpeg, 0xDA);
    const size_t frameLength = 2 + ((u8(jpeg[frame + 2]) << 8) | u8(jpeg[frame + 3]));
    const size_t scanLength = 2 + ((u8(jpeg[scan + 2]) << 8) | u8(jpeg[scan + 3]));
    std::string stray = jpeg, twelveBit = jpeg, ycck = ycckJpeg(), cmyk = ycck, twoFrames = jpeg, twoScans = jpeg;
    stray.insert(quant, std::string("\x00\x12\x34", 3));
    twoFrames.insert(frame, jpeg.substr(frame, frameLength));
    twoScans.insert(jpeg.size() - 2, jpeg.substr(scan, scanLength) + std::string(8, '\x55'));
    twelveBit[frame + 4] = 12;
    cmyk[cmyk.find("Adobe") + 11] = 0;  // the same components read as plain CMYK, which the engine converts
    return {
        {"stray bytes before a marker", stray, Verdict::wellFormed, "", true, {width, height}},
        {"a picture 9000 pixels wide", engineJpeg(9000, 30), Verdict::wellFormed, "", true, {9000, 30}},
        {"CMYK", cmyk, Verdict::wellFormed, "", true, {64, 48}},
        {"CMYK stored as YCCK", ycck, Verdict::unsupported, "YCCK", true, {0, 0}},
        {"12-bit samples", twelveBit, Verdict::unsupported, "12-bit", true, {0, 0}},
        // libjpeg stops at these only once the engine has allocated its picture, which it then loses.
        {"two frame headers", twoFrames, Verdict::damaged, "two frame headers", true, {0, 0}},
        {"a second scan after a scan of every component", twoScans, Verdict::damaged, "second scan", true, {0, 0}},
        // Its rows overflow the engine's 16-bit row length, and it would write past its picture.
        {"a picture 21846 pixels wide", engineJpeg(21846, 2), Verdict::unsupported, "larger than the engine can hold",
         false, {}},
    };
}

// What the check says of each matches what the engine does with it, where that is safe to see.
TEST(JpegCheck, AgreesWithTheEngineOnWellFormedAndUndecodablePictures) {
    testsupport::openNullDevice();
    for (const JpegCase& c : jpegCases()) {
        SCOPED_TRACE(c.what);
        const FileVerdict verdict = checkJpeg(c.bytes);
        EXPECT_EQ(verdict.verdict, c.verdict) << verdict.why;
        EXPECT_NE(verdict.why.find(c.why), std::string::npos) << verdict.why;
        if (c.safeForTheEngine) {
            EXPECT_EQ(engineDecodes(c.bytes), c.decoded);
        }
    }
    testsupport::closeNullDevice();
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

// In words, for gtest's messages about a failing case: "Truncated Models/Brindo.X, preloaded".
void PrintTo(const DamagedFolder& d, std::ostream* out) {
    *out << damageNames[int(d.damage)] << ' ' << (d.file ? d.file : "every file")
         << (d.loading == Loading::preloaded ? ", preloaded" : ", loaded by the builders");
}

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
    if (loading == Loading::byBuilders) return prepareShow();
    startPreload(2);
    installPreloadedTextures(stage.device);
    prepareShow();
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
