// Reads, checks and decodes the stage's run-time files ahead of the builders, and hands the results to
// the engine on the main thread: images as textures with their mipmaps, models as bytes to parse.
#include "loading/preload.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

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
    u32 levelsAsked[std::size(stageFiles)] = {};   // of each file's largest mipmap levels, to leave out
    u32 levelsLeftOut[std::size(stageFiles)] = {};  // ... as its texture was made
    std::atomic<size_t> next{0};
    std::vector<std::thread> helpers;
    bool started = false;
};

Preload preload;

void preloadUntilDone() {
    for (size_t i; (i = preload.next.fetch_add(1)) < std::size(preload.files);)
        readAndCheck(preload.files[i], true);
}

// The index of the stage file at path, or the number of files for another path.
size_t fileIndex(const char* path) {
    size_t i = 0;
    while (i < std::size(stageFiles) && std::strcmp(stageFiles[i].path, path) != 0) ++i;
    return i;
}

// Steps down an image's mipmap chain by up to levels halvings, stopping at 1 by 1: size becomes the
// level reached. Returns how many steps were taken and, in offset, where that level's bytes begin.
u32 stepDownLevels(core::dimension2d<u32>& size, u32 levels, size_t& offset) {
    u32 steps = 0;
    for (offset = 0; steps < levels && (size.Width > 1 || size.Height > 1); ++steps) {
        offset += size_t(size.Width) * size.Height * bytesPerPixel;
        size = {std::max(size.Width >> 1, 1u), std::max(size.Height >> 1, 1u)};
    }
    return steps;
}

// The engine keeps a copy of each texture's top level beside the driver's, and reads it again only when
// the texture is locked, which nothing does once the show's textures are made. On OpenGL its pages are
// given back to the system (they read as zeros from then on): at 1920x1080 that is 27 MB. The driver's
// copy, which is drawn, is not touched.
void giveBackEngineCopy(video::ITexture* texture) {
#ifndef _WIN32
    if (!texture || texture->getDriverType() != video::EDT_OPENGL) return;
    const uintptr_t data = uintptr_t(texture->lock(video::ETLM_READ_ONLY));  // read-only: no upload on unlock
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (data + page - 1) & ~(page - 1);  // whole pages inside the copy only
    const uintptr_t end = (data + size_t(texture->getPitch()) * texture->getSize().Height) & ~(page - 1);
    if (data && end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    texture->unlock();
#else
    (void)texture;  // Windows keeps the copy
#endif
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

void leaveOutTopLevels(const char* path, u32 levels) {
    const size_t i = fileIndex(path);
    if (i < std::size(stageFiles)) preload.levelsAsked[i] = levels;
}

void installPreloadedTextures(IrrlichtDevice* device) {
    finishPreload();
    video::IVideoDriver* driver = device->getVideoDriver();
    for (size_t i = 0; i < std::size(preload.files); ++i) {
        CheckedFile& file = preload.files[i];
        if (file.isModel || file.state != FileState::decoded) continue;
        core::dimension2d<u32> size = file.size;
        size_t offset = 0;
        preload.levelsLeftOut[i] = stepDownLevels(size, preload.levelsAsked[i], offset);
        // Pixels the driver would first rescale (a side it cannot take) get their mipmaps made by it.
        const bool asGiven = size.Width <= driver->getMaxTextureSize().Width &&
                             size.Height <= driver->getMaxTextureSize().Height &&
                             (driver->queryFeature(video::EVDF_TEXTURE_NPOT) || size == size.getOptimalSize(true, false));
        u8* top = file.pixels.data() + offset;
        video::IImage* image = driver->createImageFromData(video::ECF_A8R8G8B8, size, top, true, false);
        // The name getTexture gives a texture it loads from this path, so that it finds this one.
        video::ITexture* texture =
            driver->addTexture(device->getFileSystem()->getAbsolutePath(file.path), image,
                               asGiven ? top + size_t(size.Width) * size.Height * bytesPerPixel : nullptr);
        giveBackEngineCopy(texture);
        image->drop();
        std::vector<u8>().swap(file.pixels);
    }
}

u32 topLevelsLeftOut(const char* path) {
    const size_t i = fileIndex(path);
    return i < std::size(stageFiles) ? preload.levelsLeftOut[i] : 0;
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
    std::fill(std::begin(preload.levelsAsked), std::end(preload.levelsAsked), 0);
    std::fill(std::begin(preload.levelsLeftOut), std::end(preload.levelsLeftOut), 0);
    preload.next = 0;
    preload.started = false;
}
