// libFuzzer target for the checks that stand before the engine's .X and JPEG loaders. The property:
// whatever the check takes, the engine's own loader (built with sanitizers) reads without a finding,
// and the mesh can be animated as the show does. Built twice, as fuzz_xfile and fuzz_jpeg.
// To look into a file: QUILLMOOR_FUZZ_LOG=1 shows the engine's log; QUILLMOOR_FUZZ_UNCHECKED=1 gives
// every file to the engine, as if the check had taken it, to see what the engine makes of it.
#include <irrlicht.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CImageLoaderJPG.h"
#include "CXMeshFileLoader.h"
#include "loading/file_check.h"

using namespace irr;

namespace {

struct Engine {
    IrrlichtDevice* device = nullptr;
    scene::CXMeshFileLoader* meshLoader = nullptr;
    video::IImageLoader* jpegLoader = nullptr;
    bool unchecked = false;
};

Engine engine;

void loadModel(io::IReadFile* file) {
    scene::IAnimatedMesh* mesh = engine.meshLoader->createMesh(file);
    if (!mesh) return;
    const u32 frames = mesh->getFrameCount();
    for (s32 frame : {0, s32(frames / 2), s32(frames)}) mesh->getMesh(frame);
    mesh->drop();
}

void loadJpeg(io::IReadFile* file) {
    video::IImage* image = engine.jpegLoader->loadImage(file);
    if (image) image->drop();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine.device = createDevice(video::EDT_NULL);
    engine.device->getLogger()->setLogLevel(std::getenv("QUILLMOOR_FUZZ_LOG") ? ELL_INFORMATION : ELL_NONE);
    engine.unchecked = std::getenv("QUILLMOOR_FUZZ_UNCHECKED") != nullptr;
    engine.meshLoader = new scene::CXMeshFileLoader(engine.device->getSceneManager(), engine.device->getFileSystem());
    engine.jpegLoader = new video::CImageLoaderJPG();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
#ifdef FUZZ_TARGET_XFILE
    const FileVerdict verdict = checkXFile(bytes);
    const char* name = "fuzz.x";
#else
    const FileVerdict verdict = checkJpeg(bytes);
    const char* name = "fuzz.jpg";
#endif
    if (engine.unchecked) std::fprintf(stderr, "check: %s\n", verdict.why.empty() ? "taken" : verdict.why.c_str());
    if (verdict.verdict != Verdict::wellFormed && !engine.unchecked) return 0;
    io::IReadFile* file = engine.device->getFileSystem()->createMemoryReadFile(
        const_cast<uint8_t*>(data), s32(size), name, false);
#ifdef FUZZ_TARGET_XFILE
    loadModel(file);
#else
    loadJpeg(file);
#endif
    file->drop();
    return 0;
}
