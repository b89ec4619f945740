// Reads, checks and decodes the stage's run-time files ahead of the builders, and hands the results to
// the engine on the main thread: images as textures with their mipmaps, models as bytes to parse.
#include "loading/preload.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <thread>
#include <utility>

#include "loading/run_files.h"

using namespace irr;

namespace {

struct StageFile {
    const char* path;
    bool isModel;
};

// Costliest first, so that the helpers finish together: the two large emblems take most of the time.
const StageFile stageFiles[] = {
    {drumTextureFile, false},   {gaiaTextureFile, false},   {treeModelFile, true},     {creditsTextureFile, false},
    {heroModelFile, true},      {grassTextureFile, false},  {streetTextureFile, false}, {titleTextureFile, false},
    {partyTextureFile, false},  {smokeTextureFile, false},
};

struct Preload {
    CheckedFile files[std::size(stageFiles)];
    std::atomic<size_t> next{0};
    std::vector<std::thread> helpers;
    bool started = false;
};

Preload preload;

void preloadUntilDone() {
    for (size_t i; (i = preload.next.fetch_add(1)) < std::size(preload.files);)
        readAndCheck(preload.files[i], true);
}

}  // namespace

void startPreload(unsigned helperThreads) {
    clearPreload();
    preload.started = true;
    if (helperThreads == 0) {
        preloadUntilDone();
        return;
    }
    for (unsigned i = 0; i < helperThreads; ++i) preload.helpers.emplace_back(preloadUntilDone);
}

void finishPreload() {
    for (std::thread& helper : preload.helpers) helper.join();
    preload.helpers.clear();
}

void installPreloadedTextures(IrrlichtDevice* device) {
    finishPreload();
    video::IVideoDriver* driver = device->getVideoDriver();
    for (CheckedFile& file : preload.files) {
        if (file.isModel || file.state != FileState::decoded) continue;
        // Pixels the driver would first rescale (a side it cannot take) get their mipmaps made by it.
        const bool asGiven = file.size.Width <= driver->getMaxTextureSize().Width &&
                             file.size.Height <= driver->getMaxTextureSize().Height &&
                             (driver->queryFeature(video::EVDF_TEXTURE_NPOT) ||
                              file.size == file.size.getOptimalSize(true, false));
        u8* level0 = file.pixels.data();
        video::IImage* image = driver->createImageFromData(video::ECF_A8R8G8B8, file.size, level0, true, false);
        // The name getTexture gives a texture it loads from this path, so that it finds this one.
        driver->addTexture(device->getFileSystem()->getAbsolutePath(file.path), image,
                           asGiven ? level0 + size_t(file.size.Width) * file.size.Height * bytesPerPixel : nullptr);
        image->drop();
        std::vector<u8>().swap(file.pixels);
    }
}

CheckedFile takeCheckedFile(const char* path, bool isModel) {
    if (preload.started)
        for (CheckedFile& file : preload.files)
            if (std::strcmp(file.path, path) == 0) {
                CheckedFile taken = std::move(file);
                file.bytes.clear();  // a second load finds the engine's own copy under the same name
                file.textures.clear();
                return taken;
            }
    CheckedFile file;
    file.path = path;
    file.isModel = isModel;
    readAndCheck(file, false);  // the engine decodes an image that was not read ahead
    return file;
}

void clearPreload() {
    finishPreload();
    for (size_t i = 0; i < std::size(stageFiles); ++i) {
        CheckedFile& file = preload.files[i];
        file = CheckedFile{};
        file.path = stageFiles[i].path;
        file.isModel = stageFiles[i].isModel;
    }
    preload.next = 0;
    preload.started = false;
}
