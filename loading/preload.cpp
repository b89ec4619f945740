// Reads, checks and decodes the stage's run-time files ahead of the builders, and hands the results to
// the engine on the main thread: images as textures with their mipmaps, models as bytes to parse.
#include "loading/preload.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <thread>
#include <utility>

#if defined(__unix__)
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "loading/run_files.h"

using namespace irr;

namespace {

struct StageFile {
    const char* path;
    bool isModel;
};

// Costliest first, so that the threads that share them finish together.
const StageFile stageFiles[] = {
    {drumTextureFile, false},   {gaiaTextureFile, false},   {treeModelFile, true},     {creditsTextureFile, false},
    {heroModelFile, true},      {grassTextureFile, false},  {streetTextureFile, false}, {titleTextureFile, false},
    {partyTextureFile, false},  {smokeTextureFile, false},
};

struct Preload {
    CheckedFile files[std::size(stageFiles)];
    LevelsUnneeded levelsUnneeded[std::size(stageFiles)];  // as asked; each file's own thread applies them
    u32 reductions[std::size(stageFiles)] = {};        // per side, of each file's texture against its image
    std::atomic<size_t> next{0};
    std::vector<std::thread> helpers;
    bool started = false;
};

Preload preload;

// Blocks of this many bytes and more are mapped apart from the heap: glibc's own first threshold.
const int largeBlockBytes = 128 * 1024;

// A helper yields the processor to the main thread, which opens the device meanwhile: the helpers
// use what the device's set-up leaves idle (the main thread joins in once the device is open).
const int helperNiceness = 10;

void preloadUntilDone() {
    for (size_t i; (i = preload.next.fetch_add(1)) < std::size(preload.files);) {
        CheckedFile& file = preload.files[i];
        readAndCheck(file, true, preload.levelsUnneeded[i]);
        if (file.state == FileState::decoded) preload.reductions[i] = 1u << file.levelsLeftOut;
    }
}

// The pages wholly inside bytes at data go back to the system; they read as zeros if touched again.
// (Where no such call is at hand, as on Windows, they stay.)
void releasePages(void* data, size_t bytes) {
#if defined(__unix__)
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (uintptr_t(data) + page - 1) & ~(page - 1), to = (uintptr_t(data) + bytes) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#else
    (void)data, (void)bytes;
#endif
}

// The engine keeps its own copy of each texture's level 0 beside the driver's, and reads it again only
// when the texture is locked for writing or its mipmaps are made again from it, which the show never
// asks for: that copy's pages go back to the system. A read-only lock hands it over without reading
// the texture back.
void releaseEngineCopy(video::ITexture* texture) {
    void* pixels = texture->lock(video::ETLM_READ_ONLY);
    const size_t bytes = size_t(texture->getPitch()) * texture->getSize().Height;
    texture->unlock();
    if (pixels) releasePages(pixels, bytes);
}

void joinHelpers() {
    for (std::thread& helper : preload.helpers) helper.join();
    preload.helpers.clear();
}

}  // namespace

void startPreload(unsigned helperThreads, const std::vector<SmallerImage>& smaller) {
#if defined(__GLIBC__)
    // Every large block (decoded pixels, the engine's copies) is mapped on its own and unmapped when
    // freed. Left to itself, glibc raises this threshold each time such a block is freed, and the later
    // ones come from heaps that keep their pages after they are freed, which adds to the peak.
    mallopt(M_MMAP_THRESHOLD, largeBlockBytes);
#endif
    clearPreload();
    preload.started = true;
    for (const SmallerImage& image : smaller)
        for (size_t i = 0; i < std::size(stageFiles); ++i)
            if (std::strcmp(stageFiles[i].path, image.path) == 0) preload.levelsUnneeded[i] = image.levelsUnneeded;
    if (helperThreads == 0) {
        preloadUntilDone();
        return;
    }
    for (unsigned i = 0; i < helperThreads; ++i)
        preload.helpers.emplace_back([] {
#if defined(__linux__)
            setpriority(PRIO_PROCESS, 0, helperNiceness);  // on Linux, this thread's alone
#endif
            preloadUntilDone();
        });
}

void finishPreload() {
    if (preload.started) preloadUntilDone();
    joinHelpers();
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
        video::ITexture* texture =
            driver->addTexture(device->getFileSystem()->getAbsolutePath(file.path), image,
                               asGiven ? level0 + size_t(file.size.Width) * file.size.Height * bytesPerPixel : nullptr);
        image->drop();
        std::vector<u8>().swap(file.pixels);
        if (texture && asGiven) releaseEngineCopy(texture);
    }
}

u32 textureReduction(const char* path) {
    for (size_t i = 0; i < std::size(stageFiles); ++i)
        if (std::strcmp(stageFiles[i].path, path) == 0 && preload.reductions[i] > 0) return preload.reductions[i];
    return 1;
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
    preload.next = std::size(preload.files);  // the helpers begin no other file
    joinHelpers();
    for (size_t i = 0; i < std::size(stageFiles); ++i) {
        CheckedFile& file = preload.files[i];
        file = CheckedFile{};
        file.path = stageFiles[i].path;
        file.isModel = stageFiles[i].isModel;
        preload.levelsUnneeded[i] = nullptr;
        preload.reductions[i] = 0;
    }
    preload.next = 0;
    preload.started = false;
}
